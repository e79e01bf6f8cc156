// The host's life: which steps each event asks of the backend, in which order, and in which
// phase it leaves the host. Events out of turn ask for nothing.
#include "core/closing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pellimo::core::Lifecycle;
using pellimo::core::Phase;
using pellimo::core::Step;

enum class Event { Opened, CloseRequested, BlankLoaded, RoundTrip, TimedOut, ProcessEnded };

std::vector<Step> fire(Lifecycle& life, Event e) {
    switch (e) {
        case Event::Opened:
            return life.opened();
        case Event::CloseRequested:
            return life.close_requested();
        case Event::BlankLoaded:
            return life.blank_page_loaded();
        case Event::RoundTrip:
            return life.round_trip_done();
        case Event::TimedOut:
            return life.close_timed_out();
        case Event::ProcessEnded:
            return life.page_process_ended();
    }
    return {};
}

TEST(Closing, EventsAskForTheirStepsInOrder) {
    using enum Event;
    const std::vector<Step> kBeginClose = {Step::HideWindow, Step::StartCloseTimer,
                                           Step::LoadBlankPage};
    const std::vector<Step> kFinish = {Step::StopCloseTimer, Step::DrainWrites,
                                       Step::DestroyWindow};
    const std::vector<Step> kFinishAfterTimeout = {Step::DrainWrites, Step::DestroyWindow};
    struct {
        const char* what;
        std::vector<Event> events;
        std::vector<std::vector<Step>> steps;  // one list per event
        Phase end;
    } cases[] = {
        {"a normal close",
         {Opened, CloseRequested, BlankLoaded, RoundTrip},
         {{}, kBeginClose, {Step::ScriptRoundTrip}, kFinish},
         Phase::Finished},
        {"a page that hangs in its unload handlers",
         {Opened, CloseRequested, TimedOut},
         {{}, kBeginClose, kFinishAfterTimeout},
         Phase::Finished},
        {"a round trip that never returns",
         {Opened, CloseRequested, BlankLoaded, TimedOut},
         {{}, kBeginClose, {Step::ScriptRoundTrip}, kFinishAfterTimeout},
         Phase::Finished},
        {"the page's process ends while closing",
         {Opened, CloseRequested, ProcessEnded},
         {{}, kBeginClose, kFinish},
         Phase::Finished},
        {"the page's process ends while running: the page is loaded again",
         {Opened, ProcessEnded, ProcessEnded},
         {{}, {Step::ReloadPage}, {Step::ReloadPage}},
         Phase::Running},
        {"a second close request while closing (close button, then SIGTERM)",
         {Opened, CloseRequested, CloseRequested, BlankLoaded, RoundTrip},
         {{}, kBeginClose, {}, {Step::ScriptRoundTrip}, kFinish},
         Phase::Finished},
        {"events after the end ask for nothing",
         {Opened, CloseRequested, TimedOut, RoundTrip, TimedOut, BlankLoaded, CloseRequested,
          ProcessEnded},
         {{}, kBeginClose, kFinishAfterTimeout, {}, {}, {}, {}, {}},
         Phase::Finished},
        {"closing events while running ask for nothing",
         {Opened, BlankLoaded, RoundTrip, TimedOut},
         {{}, {}, {}, {}},
         Phase::Running},
        {"a close request before the window opened asks for nothing",
         {CloseRequested, ProcessEnded, Opened},
         {{}, {}, {}},
         Phase::Running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.events.size(), c.steps.size());
        Lifecycle life;
        EXPECT_EQ(life.phase(), Phase::Idle);
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "event " << i);
            EXPECT_EQ(fire(life, c.events[i]), c.steps[i]);
        }
        EXPECT_EQ(life.phase(), c.end);
    }
}

}  // namespace
