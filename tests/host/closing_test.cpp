// The host's life: which steps each event asks of the backend, in which order, and in which
// phase it leaves the host. Events out of turn ask for nothing.
#include "core/closing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using pellimo::core::Lifecycle;
using pellimo::core::Phase;
using pellimo::core::Step;

// One value for each call the host can make on Lifecycle, so that a whole life can be written as a
// list in the table below. Landed, NotLanded and ChangedOutside are three outcomes of the same
// call, writes_settled.
enum class Event {
    Opened,
    CloseRequested,
    // Differs from CloseRequested once writes fail: the first NotLanded after a close asks for
    // ShowWindow, while after a quit it goes straight to the teardown.
    Quit,
    // Matters only while the host waits for the page to save or merge. While running, during the
    // teardown and after the end it yields an empty list.
    Saving,
    Saved,
    Landed,
    NotLanded,
    ChangedOutside,
    BlankLoaded,
    RoundTrip,
    // Stands for whichever timer was started last. After StartCloseTimer in a waiting close it
    // leads to the teardown; after StartSaveTimer, or once the teardown has begun, it finishes at
    // once.
    TimedOut,
    ProcessEnded
};

// Turns a table entry into the matching Lifecycle call and hands back the steps it asks for.
// Nothing here carries the steps out, so a case has to list the event that a step would lead to,
// such as BlankLoaded after LoadBlankPage.
std::vector<Step> fire(Lifecycle& life, Event e) {
    switch (e) {
        case Event::Opened:
            return life.opened();
        case Event::CloseRequested:
            return life.close_requested();
        case Event::Quit:
            return life.quit_requested();
        case Event::Saving:
            return life.page_saving();
        case Event::Saved:
            return life.page_saved();
        case Event::Landed:
            return life.writes_settled(pellimo::core::Settled::Landed);
        case Event::NotLanded:
            return life.writes_settled(pellimo::core::Settled::Failed);
        case Event::ChangedOutside:
            return life.writes_settled(pellimo::core::Settled::ChangedOutside);
        case Event::BlankLoaded:
            return life.blank_page_loaded();
        case Event::RoundTrip:
            return life.round_trip_done();
        case Event::TimedOut:
            return life.close_timed_out();
        case Event::ProcessEnded:
            // Called without a time here. The ends in one case of the table follow each other at
            // once and so count as close together; the test further down passes its own times to
            // control the spacing.
            return life.page_process_ended();
    }
    // Reached only by a value outside the enumerators. Without a default label in the switch, a
    // compiler that warns about unhandled enumerators can still point out an event added to the
    // enum but not here.
    return {};
}

// Steps are compared after each event, not just at the end, so a step asked for too early or too
// late fails at the event where it happens. An empty list is a real expectation: the event must
// ask for nothing.
TEST(Closing, EventsAskForTheirStepsInOrder) {
    using enum Event;
    // The answer to a close or quit request in the running phase. Vectors compare element by
    // element, so the order counts too: dialogs go before the window is hidden, and the timer
    // starts last.
    const std::vector<Step> kBeginClose = {Step::DismissDialogs, Step::HideWindow,
                                           Step::StartCloseTimer};
    // The page said it is saving, so the short wait is exchanged for the save timer. A quit that
    // arrives while the page saves asks for the same pair, which starts the save limit afresh.
    const std::vector<Step> kBusy = {Step::StopCloseTimer, Step::StartSaveTimer};
    // The page is done, and no timer runs while its writes settle. StopCloseTimer also ends the
    // wait begun by StartSaveTimer: after Saving and Saved the lists are kBusy then kSettle, with
    // no separate step for the save timer.
    const std::vector<Step> kSettle = {Step::StopCloseTimer, Step::SettleWrites};
    // Starts a timer without stopping one, because it is reached either from settled writes, where
    // none runs, or from a timeout, where the timer has just fired. A teardown cut short by a quit
    // stops and restarts it explicitly.
    const std::vector<Step> kTearDown = {Step::StartCloseTimer, Step::LoadBlankPage};
    // The timer from the teardown or the wait is still running here, so it is stopped first. The
    // writes are drained before the window is destroyed.
    const std::vector<Step> kFinish = {Step::StopCloseTimer, Step::DrainWrites,
                                       Step::DestroyWindow};
    // The same end reached through TimedOut: the timer has already fired, so there is none to
    // stop.
    const std::vector<Step> kFinishAfterTimeout = {Step::DrainWrites, Step::DestroyWindow};
    // The entry steps[i] answers events[i]. For Opened, CloseRequested, TimedOut the lists are
    // empty, kBeginClose and kTearDown, and the phase is still Closing, since the blank page has
    // not loaded yet.
    struct {
        const char* what;
        std::vector<Event> events;
        std::vector<std::vector<Step>> steps;  // one list per event
        // Tells apart cases whose last lists are all empty: events ignored while running must
        // leave Running, events ignored after the end must leave Finished.
        Phase end;
    } cases[] = {
        {"a normal close: the page saves, its writes land, the page is torn down",
         {Opened, CloseRequested, Saving, Saved, Landed, BlankLoaded, RoundTrip},
         {{}, kBeginClose, kBusy, kSettle, kTearDown, {Step::ScriptRoundTrip}, kFinish},
         Phase::Finished},
        {"a page busy saving a large store is waited for, not taken for hung",
         {Opened, CloseRequested, Saving, TimedOut},
         {{}, kBeginClose, kBusy, kFinishAfterTimeout},
         Phase::Finished},
        {"a write that failed while closing brings the window back; a second close can succeed",
         {Opened, CloseRequested, Saving, Saved, NotLanded, CloseRequested, Saved, Landed},
         {{}, kBeginClose, kBusy, kSettle, {Step::ShowWindow}, kBeginClose, kSettle, kTearDown},
         Phase::Closing},
        {"writes that fail again do not keep the window for ever",
         {Opened, CloseRequested, Saved, NotLanded, CloseRequested, Saved, NotLanded},
         {{}, kBeginClose, kSettle, {Step::ShowWindow}, kBeginClose, kSettle, kTearDown},
         Phase::Closing},
        // A write refused because another program changed the file: the page merges and
        // writes again, and the window stays hidden meanwhile.
        {"a refusal as changed outside waits for the page's merge, whose writes then land",
         {Opened, CloseRequested, Saving, Saved, ChangedOutside, Saving, Saved, Landed, BlankLoaded,
          RoundTrip},
         {{},
          kBeginClose,
          kBusy,
          kSettle,
          {Step::StartCloseTimer},
          kBusy,
          kSettle,
          kTearDown,
          {Step::ScriptRoundTrip},
          kFinish},
         Phase::Finished},
        {"a merge that only says it is done is settled too",
         {Opened, CloseRequested, Saved, ChangedOutside, Saved, Landed},
         {{}, kBeginClose, kSettle, {Step::StartCloseTimer}, kSettle, kTearDown},
         Phase::Closing},
        {"a merged write that fails on the disk brings the window back, as any failure",
         {Opened, CloseRequested, Saved, ChangedOutside, Saving, Saved, NotLanded},
         {{}, kBeginClose, kSettle, {Step::StartCloseTimer}, kBusy, kSettle, {Step::ShowWindow}},
         Phase::Running},
        {"a page that does not merge is torn down after the short limit",
         {Opened, CloseRequested, Saved, ChangedOutside, TimedOut, BlankLoaded, RoundTrip},
         {{},
          kBeginClose,
          kSettle,
          {Step::StartCloseTimer},
          kTearDown,
          {Step::ScriptRoundTrip},
          kFinish},
         Phase::Finished},
        {"a merging page busy past the save limit is given up on, as a saving one",
         {Opened, CloseRequested, Saved, ChangedOutside, Saving, TimedOut},
         {{}, kBeginClose, kSettle, {Step::StartCloseTimer}, kBusy, kFinishAfterTimeout},
         Phase::Finished},
        {"an outside writer that keeps changing the file is followed a few times, then left",
         {Opened, CloseRequested, Saved, ChangedOutside, Saved, ChangedOutside, Saved,
          ChangedOutside, Saved, ChangedOutside},
         {{},
          kBeginClose,
          kSettle,
          {Step::StartCloseTimer},
          kSettle,
          {Step::StartCloseTimer},
          kSettle,
          {Step::StartCloseTimer},
          kSettle,
          kTearDown},
         Phase::Closing},
        {"a refusal after a close that brought the window back is merged as well",
         {Opened, CloseRequested, Saved, NotLanded, CloseRequested, Saved, ChangedOutside, Saved,
          Landed},
         {{},
          kBeginClose,
          kSettle,
          {Step::ShowWindow},
          kBeginClose,
          kSettle,
          {Step::StartCloseTimer},
          kSettle,
          kTearDown},
         Phase::Closing},
        {"a quit waits for the merge too, within its own limits",
         {Opened, CloseRequested, Saved, ChangedOutside, Quit, Saved, ChangedOutside, TimedOut},
         {{},
          kBeginClose,
          kSettle,
          {Step::StartCloseTimer},
          {Step::StopCloseTimer, Step::StartCloseTimer},
          kSettle,
          {Step::StartCloseTimer},
          kTearDown},
         Phase::Closing},
        {"the page's process ends while it merges",
         {Opened, CloseRequested, Saved, ChangedOutside, ProcessEnded},
         {{}, kBeginClose, kSettle, {Step::StartCloseTimer}, kFinish},
         Phase::Finished},
        {"a silent page (hung, or hidden before) is torn down after the short limit",
         {Opened, CloseRequested, TimedOut, BlankLoaded, RoundTrip},
         {{}, kBeginClose, kTearDown, {Step::ScriptRoundTrip}, kFinish},
         Phase::Finished},
        {"a page that hangs in its unload handlers",
         {Opened, CloseRequested, TimedOut, TimedOut},
         {{}, kBeginClose, kTearDown, kFinishAfterTimeout},
         Phase::Finished},
        {"a round trip that never returns",
         {Opened, CloseRequested, Saved, Landed, BlankLoaded, TimedOut},
         {{}, kBeginClose, kSettle, kTearDown, {Step::ScriptRoundTrip}, kFinishAfterTimeout},
         Phase::Finished},
        {"notices during the teardown ask for nothing",
         {Opened, CloseRequested, Saved, Landed, Saving, Saved, BlankLoaded},
         {{}, kBeginClose, kSettle, kTearDown, {}, {}, {Step::ScriptRoundTrip}},
         Phase::Closing},
        {"the page's process ends while closing",
         {Opened, CloseRequested, ProcessEnded},
         {{}, kBeginClose, kFinish},
         Phase::Finished},
        {"the page's process ends while running: loaded again a few times, then given up",
         {Opened, ProcessEnded, ProcessEnded, ProcessEnded, ProcessEnded, ProcessEnded},
         {{},
          {Step::ReloadPage},
          {Step::ReloadPage},
          {Step::ReloadPage},
          {Step::DrainWrites, Step::GiveUp},
          {}},
         Phase::Finished},
        {"a second close request while closing (close button, then SIGTERM)",
         {Opened, CloseRequested, CloseRequested, Saved, Landed},
         {{}, kBeginClose, {}, kSettle, kTearDown},
         Phase::Closing},
        {"events after the end ask for nothing",
         {Opened, CloseRequested, TimedOut, TimedOut, RoundTrip, TimedOut, BlankLoaded,
          CloseRequested, Saving, Saved, Landed, ProcessEnded},
         {{}, kBeginClose, kTearDown, kFinishAfterTimeout, {}, {}, {}, {}, {}, {}, {}, {}},
         Phase::Finished},
        {"closing events and notices while running ask for nothing",
         {Opened, Saving, Saved, Landed, NotLanded, ChangedOutside, BlankLoaded, RoundTrip,
          TimedOut},
         {{}, {}, {}, {}, {}, {}, {}, {}, {}},
         Phase::Running},
        // Quitting (logout, shutdown): nobody is there to make room and close again.
        {"a quit whose writes fail goes on to the end",
         {Opened, Quit, Saving, Saved, NotLanded, BlankLoaded, RoundTrip},
         {{}, kBeginClose, kBusy, kSettle, kTearDown, {Step::ScriptRoundTrip}, kFinish},
         Phase::Finished},
        {"a quit after a close that brought the window back",
         {Opened, CloseRequested, Saved, NotLanded, Quit, Saved, NotLanded},
         {{}, kBeginClose, kSettle, {Step::ShowWindow}, kBeginClose, kSettle, kTearDown},
         Phase::Closing},
        {"a close that becomes a quit while the page saves: its timer again, no window back",
         {Opened, CloseRequested, Saving, Quit, Saved, NotLanded},
         {{}, kBeginClose, kBusy, {Step::StopCloseTimer, Step::StartSaveTimer}, kSettle, kTearDown},
         Phase::Closing},
        {"a close that becomes a quit while waiting for a silent page",
         {Opened, CloseRequested, Quit, Quit, TimedOut},
         {{}, kBeginClose, {Step::StopCloseTimer, Step::StartCloseTimer}, {}, kTearDown},
         Phase::Closing},
        {"a close that becomes a quit during the teardown",
         {Opened, CloseRequested, Saved, Landed, Quit, BlankLoaded, RoundTrip},
         {{},
          kBeginClose,
          kSettle,
          kTearDown,
          {Step::StopCloseTimer, Step::StartCloseTimer},
          {Step::ScriptRoundTrip},
          kFinish},
         Phase::Finished},
        {"a quit before the window opened or after the end asks for nothing",
         {Quit, Opened, Quit, TimedOut, TimedOut, Quit, CloseRequested},
         {{}, {}, kBeginClose, kTearDown, kFinishAfterTimeout, {}, {}},
         Phase::Finished},
        {"a close request before the window opened asks for nothing",
         {CloseRequested, ProcessEnded, Opened},
         {{}, {}, {}},
         Phase::Running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the indexing of c.steps below. As an ASSERT it leaves the whole test, so a
        // miscounted case also keeps the later ones from running.
        ASSERT_EQ(c.events.size(), c.steps.size());
        // A new object for each case, because a Lifecycle remembers earlier events: a failed
        // close, the number of merges followed and the recent ends of the page's process all
        // change later answers.
        Lifecycle life;
        // Idle lasts until opened is called. The cases that begin with Quit or CloseRequested rely
        // on it, as those requests must ask for nothing yet.
        EXPECT_EQ(life.phase(), Phase::Idle);
        for (size_t i = 0; i < c.events.size(); ++i) {
            // The same event can occur several times in a case, for instance CloseRequested at
            // indexes 1 and 5, so the index is what identifies the failing one.
            SCOPED_TRACE(testing::Message() << "event " << i);
            EXPECT_EQ(fire(life, c.events[i]), c.steps[i]);
        }
        EXPECT_EQ(life.phase(), c.end);
    }
}

// Ends count towards giving up only while they lie within kPageRestartWindow of the newest one.
// With ends at 0, 2, 4 and 6 seconds the first three reload the page and the fourth gives up. With
// the last end one second past the window, the end at 0 no longer counts, three remain, and the
// page is reloaded.
TEST(Closing, OnlyPageProcessEndsCloseTogetherGiveUp) {
    using namespace std::chrono;
    using pellimo::core::kMaxPageRestarts;
    using pellimo::core::kPageRestartWindow;
    // A fixed point instead of the current time makes the gaps between ends exact, and hours can
    // pass without the test waiting.
    const steady_clock::time_point start{hours(1)};
    struct {
        const char* what;
        // Offsets from start, not from the previous end, in rising order. Hours convert to seconds
        // implicitly because nothing is lost.
        std::vector<seconds> ends;  // after start
        bool gives_up;              // at the last end
    } cases[] = {
        {"ends seconds apart", {seconds(0), seconds(2), seconds(4), seconds(6)}, true},
        {"ends hours apart", {seconds(0), hours(2), hours(5), hours(9), hours(12)}, false},
        {"a burst after old ends",
         {seconds(0), seconds(10), hours(1), hours(1) + seconds(1), hours(1) + seconds(2)},
         false},
        {"the window's oldest end drops out",
         {seconds(0), seconds(30), seconds(50), kPageRestartWindow + seconds(1)},
         false},
        {"within the window", {seconds(0), seconds(30), seconds(50), seconds(59)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lifecycle life;
        // Needed first: before the window has opened, an ended process asks for nothing, not even
        // a reload.
        life.opened();
        // Only the last answer is kept, yet giving up too early still fails: the phase is then
        // Finished, later ends return an empty list, and that matches neither expectation.
        std::vector<Step> last;
        for (auto at : c.ends) {
            last = life.page_process_ended(start + at);
        }
        const std::vector<Step> give_up = {Step::DrainWrites, Step::GiveUp};
        // The vector type is spelled out because a bare braced list cannot be an operand of the
        // conditional operator.
        EXPECT_EQ(last, c.gives_up ? give_up : std::vector<Step>{Step::ReloadPage});
        EXPECT_EQ(life.phase(), c.gives_up ? Phase::Finished : Phase::Running);
    }
    // Ties the case lists to the constant. Changing it stops the build here, as a reminder that
    // the number of ends in these cases and in the table above must change with it.
    static_assert(kMaxPageRestarts == 3, "the cases count three restarts");
}

}  // namespace
