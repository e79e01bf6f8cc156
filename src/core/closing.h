// The host's life as a small state machine: open, close with the page's last writes, finish.
//
// Closing: the window is hidden (the page sees visibilitychange), the view leaves the page for
// an empty document (the page's pagehide handlers run), one script round trip to the page's
// process makes sure every message those handlers sent has reached the host, the write queue is
// drained, and the window goes, which ends the process. A page that hangs gets a time limit;
// then what it sent is saved and the host exits anyway.
#pragma once

#include <chrono>
#include <vector>

#include "core/navigation.h"

namespace pellimo::core {

inline constexpr std::chrono::seconds kCloseTimeLimit{5};

// What the backend does for one step, in the order given.
enum class Step {
    HideWindow,
    StartCloseTimer,  // kCloseTimeLimit, then close_timed_out()
    LoadBlankPage,    // the view loads kBlankPage
    ScriptRoundTrip,  // evaluates a no-op script in the view; round_trip_done() when it returns
    StopCloseTimer,
    DrainWrites,
    DestroyWindow,  // the last window going ends the application
    ReloadPage,     // the view loads the page again
};

class Lifecycle {
  public:
    Phase phase() const { return phase_; }

    // The window is open and its view starts loading the page.
    std::vector<Step> opened();
    // The user closed the window, or the process was asked to quit.
    std::vector<Step> close_requested();
    // The view finished loading kBlankPage.
    std::vector<Step> blank_page_loaded();
    // The script round trip came back.
    std::vector<Step> round_trip_done();
    // The close timer fired.
    std::vector<Step> close_timed_out();
    // The page's process ended (crashed or was killed).
    std::vector<Step> page_process_ended();

  private:
    std::vector<Step> finish(bool timer_running);
    Phase phase_ = Phase::Idle;
};

}  // namespace pellimo::core
