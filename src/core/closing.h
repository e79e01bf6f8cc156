// The host's life as a small state machine: open, close with the page's last writes, finish.
//
// Closing: any open confirm or prompt dialog is answered as cancelled (it blocks the page's
// script, its pending save included), and the window is hidden, so the page sees
// visibilitychange and saves what is pending. The page says when that save starts ("saving") and
// when all of its writes are on their way ("saved"). Then the host waits for those writes: when
// one failed, the window comes back and the page shows the failure, so the user can make room
// and close again. Only once: when the writes fail again (a file that can never be written), the
// second close goes through, and what did not land goes to the recovery folder. Otherwise the view
// leaves the page for an empty document (its pagehide handlers run), one script round trip makes
// sure every message they sent has reached the host, the write queue is drained, and the window
// goes, which ends the process.
//
// A write refused because another program changed the file since this run read it is no failure
// of the disk: the page reads the file again, merges and writes the merged store. So when the only
// writes that did not land were refused that way, the host waits for the page once more (its
// "saving" and "saved" around the merge, with the same time limits) and settles the writes again;
// the window stays hidden. An outside writer that keeps changing the file is followed at most
// kMaxCloseMerges times, then the close goes on and what did not land goes to the recovery folder.
//
// Time limits: a page that says nothing within kCloseTimeLimit is taken for hung (or for hidden
// already, so that it got no visibilitychange) and is torn down at once; a page that is busy
// saving (a large store) gets up to kSaveTimeLimit. A round trip that does not come back within
// kCloseTimeLimit of the empty document's load ends the wait too.
//
// Quitting (SIGTERM or SIGINT, as at logout and shutdown) runs the same sequence, but nobody is
// there to make room and close again: failed writes never bring the window back, and the host
// keeps every wait inside kQuitTimeLimit of the request, so the process ends in time whatever
// the page and the disk do. What did not land goes to the recovery folder.
#pragma once

#include <chrono>
#include <deque>
#include <vector>

#include "core/navigation.h"

namespace pellimo::core {

inline constexpr std::chrono::seconds kCloseTimeLimit{5};
inline constexpr std::chrono::seconds kSaveTimeLimit{120};
// How long a quit may take, the page's save and teardown included; the final drain of the
// writes gets kQuitDrainLimit on top, and the recovery folder is written after it.
inline constexpr std::chrono::seconds kQuitTimeLimit{6};
inline constexpr std::chrono::seconds kQuitDrainLimit{1};
// How often the page's process may end within kPageRestartWindow before the host gives up
// instead of loading the page again: a process that cannot run (no usable graphics stack, say)
// would otherwise be restarted without end. Ends further apart are unrelated and never add up.
inline constexpr int kMaxPageRestarts = 3;
inline constexpr std::chrono::seconds kPageRestartWindow{60};
// How often one close waits for the page to merge files that another program changed meanwhile.
inline constexpr int kMaxCloseMerges = 3;

// How the writes asked for by SettleWrites ended.
enum class Settled {
    Landed,          // every file's last write is on disk
    ChangedOutside,  // those that are not were refused only because another program changed them
    Failed,          // a write failed on the disk (full, not allowed, gone)
};

// What the backend does for one step, in the order given.
enum class Step {
    DismissDialogs,  // answers an open confirm or prompt of the page as cancelled
    HideWindow,
    ShowWindow,       // closing was called off: the window comes back
    StartCloseTimer,  // kCloseTimeLimit, then close_timed_out()
    StartSaveTimer,   // the close timer again, with kSaveTimeLimit
    LoadBlankPage,    // the view loads kBlankPage
    ScriptRoundTrip,  // evaluates a no-op script in the view; round_trip_done() when it returns
    StopCloseTimer,
    SettleWrites,  // waits for the queued writes, then writes_settled(all of them landed)
    DrainWrites,
    DestroyWindow,  // the last window going ends the application
    ReloadPage,     // the view loads the page again
    GiveUp,         // the page cannot run: the application ends with the fatal message
};

class Lifecycle {
  public:
    Phase phase() const { return phase_; }

    // The window is open and its view starts loading the page.
    std::vector<Step> opened();
    // The user closed the window.
    std::vector<Step> close_requested();
    // The process was asked to quit; also while a close is under way, which then becomes a quit.
    std::vector<Step> quit_requested();
    // True once a quit was asked for: the host bounds every wait by kQuitTimeLimit.
    bool quitting() const { return quitting_; }
    // The page started the save it makes when it is hidden.
    std::vector<Step> page_saving();
    // Every write of that save has been sent.
    std::vector<Step> page_saved();
    // The writes asked for by SettleWrites are done, with this outcome.
    std::vector<Step> writes_settled(Settled outcome);
    // The view finished loading kBlankPage.
    std::vector<Step> blank_page_loaded();
    // The script round trip came back.
    std::vector<Step> round_trip_done();
    // The close timer fired.
    std::vector<Step> close_timed_out();
    // The page's process ended (crashed or was killed) at `now`.
    std::vector<Step> page_process_ended(
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  private:
    // While closing: waiting for the page's save, the page saving, the writes being settled,
    // waiting for the page to merge files changed outside, or the page being torn down.
    enum class Stage { AwaitPage, PageSaving, Settling, AwaitMerge, Teardown };

    std::vector<Step> tear_down(bool timer_running);
    std::vector<Step> finish(bool timer_running);
    Phase phase_ = Phase::Idle;
    Stage stage_ = Stage::AwaitPage;
    bool called_off_ = false;  // a close was called off once already because writes failed
    int merges_ = 0;           // times this close waited for the page to merge
    bool quitting_ = false;
    std::deque<std::chrono::steady_clock::time_point> restarts_;  // within the window
};

}  // namespace pellimo::core
