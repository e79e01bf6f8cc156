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
    stage_ = Stage::AwaitPage;
    merges_ = 0;
    // Hiding makes the page hidden, and it saves what is pending. A plain destroy would end the
    // page without that. A dialog the page waits on would keep it from running at all.
    return {Step::DismissDialogs, Step::HideWindow, Step::StartCloseTimer};
}

std::vector<Step> Lifecycle::quit_requested() {
    if (phase_ == Phase::Running) {
        quitting_ = true;
        return close_requested();
    }
    if (phase_ != Phase::Closing || quitting_) {
        return {};
    }
    // A close under way becomes a quit: the timer that runs is started again, so that the host
    // can bound it by the quit's limit.
    quitting_ = true;
    switch (stage_) {
        case Stage::PageSaving:
            return {Step::StopCloseTimer, Step::StartSaveTimer};
        case Stage::AwaitPage:
        case Stage::AwaitMerge:
        case Stage::Teardown:
            return {Step::StopCloseTimer, Step::StartCloseTimer};
        case Stage::Settling:
            break;  // the settling waits are bounded by the quit's limit from now on
    }
    return {};
}

std::vector<Step> Lifecycle::page_saving() {
    if (phase_ != Phase::Closing || (stage_ != Stage::AwaitPage && stage_ != Stage::AwaitMerge)) {
        return {};
    }
    // Busy, not hung: a large store takes a while to serialise and to send.
    stage_ = Stage::PageSaving;
    return {Step::StopCloseTimer, Step::StartSaveTimer};
}

std::vector<Step> Lifecycle::page_saved() {
    if (phase_ != Phase::Closing || (stage_ != Stage::AwaitPage && stage_ != Stage::PageSaving &&
                                     stage_ != Stage::AwaitMerge)) {
        return {};
    }
    stage_ = Stage::Settling;
    return {Step::StopCloseTimer, Step::SettleWrites};
}

std::vector<Step> Lifecycle::writes_settled(Settled outcome) {
    if (phase_ != Phase::Closing || stage_ != Stage::Settling) {
        return {};
    }
    if (outcome == Settled::ChangedOutside && merges_ < kMaxCloseMerges) {
        // The page hears of the refusal, reads the files again and writes the merged store: it
        // says "saving" and "saved" around that, and the writes are settled again then. A page
        // that stays silent is torn down after the short limit, as at the start of closing.
        ++merges_;
        stage_ = Stage::AwaitMerge;
        return {Step::StartCloseTimer};
    }
    if (outcome == Settled::Failed && !called_off_ && !quitting_) {
        // The last edit is not on disk: the window stays, and the page says why.
        called_off_ = true;
        phase_ = Phase::Running;
        return {Step::ShowWindow};
    }
    return tear_down(false);
}

std::vector<Step> Lifecycle::blank_page_loaded() {
    if (phase_ != Phase::Closing || stage_ != Stage::Teardown) {
        return {};
    }
    // The old page's pagehide handlers have run; what they sent is still on its way.
    return {Step::ScriptRoundTrip};
}

std::vector<Step> Lifecycle::round_trip_done() {
    return phase_ == Phase::Closing && stage_ == Stage::Teardown ? finish(true)
                                                                 : std::vector<Step>{};
}

std::vector<Step> Lifecycle::close_timed_out() {
    if (phase_ != Phase::Closing) {
        return {};
    }
    if (stage_ == Stage::AwaitPage || stage_ == Stage::AwaitMerge) {
        // No word from the page: hung, or hidden before and so not told. Leaving it runs its
        // pagehide handlers, if it can run at all.
        return tear_down(false);
    }
    return finish(false);
}

std::vector<Step> Lifecycle::page_process_ended(std::chrono::steady_clock::time_point now) {
    if (phase_ == Phase::Closing) {
        return finish(stage_ != Stage::Settling);  // nothing more can come from the page
    }
    if (phase_ == Phase::Running) {
        while (!restarts_.empty() && now - restarts_.front() >= kPageRestartWindow) {
            restarts_.pop_front();
        }
        restarts_.push_back(now);
        if (static_cast<int>(restarts_.size()) > kMaxPageRestarts) {
            phase_ = Phase::Finished;
            return {Step::DrainWrites, Step::GiveUp};
        }
        // The engine leaves the view blank; the page comes back from the store files.
        return {Step::ReloadPage};
    }
    return {};
}

std::vector<Step> Lifecycle::tear_down(bool timer_running) {
    stage_ = Stage::Teardown;
    std::vector<Step> steps;
    if (timer_running) {
        steps.push_back(Step::StopCloseTimer);
    }
    steps.push_back(Step::StartCloseTimer);
    steps.push_back(Step::LoadBlankPage);
    return steps;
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
