#include "core/closing.h"

namespace pellimo::core {

std::vector<Step> Lifecycle::opened() {
    if (phase_ == Phase::Idle) {
        phase_ = Phase::Running;
    }
    return {};
}

std::vector<Step> Lifecycle::close_requested() {
    if (phase_ != Phase::Running) {
        return {};  // closing already, or nothing open
    }
    phase_ = Phase::Closing;
    // Hiding makes the page hidden; leaving it for the empty document runs its pagehide
    // handlers. Either way the page stores its pending edit before it is gone; a plain destroy
    // would end the page without either event.
    return {Step::HideWindow, Step::StartCloseTimer, Step::LoadBlankPage};
}

std::vector<Step> Lifecycle::blank_page_loaded() {
    if (phase_ != Phase::Closing) {
        return {};
    }
    // The old page's pagehide handlers have run; what they sent is still on its way.
    return {Step::ScriptRoundTrip};
}

std::vector<Step> Lifecycle::round_trip_done() {
    return phase_ == Phase::Closing ? finish(true) : std::vector<Step>{};
}

std::vector<Step> Lifecycle::close_timed_out() {
    return phase_ == Phase::Closing ? finish(false) : std::vector<Step>{};
}

std::vector<Step> Lifecycle::page_process_ended() {
    if (phase_ == Phase::Closing) {
        return finish(true);  // nothing more can come from the page
    }
    if (phase_ == Phase::Running) {
        // The engine leaves the view blank; the page comes back from the store files.
        return {Step::ReloadPage};
    }
    return {};
}

std::vector<Step> Lifecycle::finish(bool timer_running) {
    phase_ = Phase::Finished;
    std::vector<Step> steps;
    if (timer_running) {
        steps.push_back(Step::StopCloseTimer);
    }
    steps.push_back(Step::DrainWrites);
    steps.push_back(Step::DestroyWindow);
    return steps;
}

}  // namespace pellimo::core
