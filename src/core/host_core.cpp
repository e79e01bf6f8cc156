#include "core/host_core.h"

#include <exception>
#include <utility>

namespace pellimo::core {

HostCore::HostCore(PageAddress page) : page_(std::move(page)) {}

// The store drains its queue as it goes, so nothing issued is lost.
HostCore::~HostCore() = default;

void HostCore::open_store(std::filesystem::path documents) {
    store_ = std::make_unique<StoreFiles>(std::move(documents));
}

void HostCore::window_opened() {
    carry_out(life_.opened());
    load_uri(page_.page);
}

void HostCore::close_requested() {
    carry_out(life_.close_requested());
}

void HostCore::load_finished(std::string_view uri) {
    if (phase() == Phase::Running && page_.is_page(uri)) {
        page_loaded_ = true;
    } else if (phase() == Phase::Closing && uri == kBlankPage) {
        carry_out(life_.blank_page_loaded());
    }
}

void HostCore::load_failed(std::string_view uri, std::string_view message) {
    if (phase() == Phase::Running && page_.is_page(uri)) {
        load_error_ = message.empty() ? "unknown error" : std::string(message);
        log_warning("the page failed to load: " + load_error_);
    }
}

void HostCore::round_trip_done() {
    carry_out(life_.round_trip_done());
}

void HostCore::close_timed_out() {
    if (phase() == Phase::Closing) {
        log_warning("the page did not finish closing in time; saving what it sent");
    }
    carry_out(life_.close_timed_out());
}

void HostCore::page_process_ended() {
    if (phase() == Phase::Running) {
        log_warning("the page's web process ended; loading the page again");
    }
    carry_out(life_.page_process_ended());
}

NavigationVerdict HostCore::navigation_requested(std::string_view uri, NavigationKind kind,
                                                 bool new_window) {
    const NavigationVerdict verdict =
        new_window ? decide_new_window(uri, kind) : decide_navigation(page_, phase(), uri, kind);
    if (verdict == NavigationVerdict::OpenInBrowser) {
        open_in_browser(uri);
    }
    return verdict;
}

void HostCore::host_message(bool is_object, const MessageField& field, HostReply reply,
                            const MessageText* text) {
    std::optional<HostRequest> request;
    try {
        request = parse_host_request(is_object, field, text);
    } catch (const std::exception& e) {
        // Nothing may unwind into the web engine; the call fails instead.
        reply(HostAnswer{false, false, {}, e.what()});
        return;
    }
    serve_host_request(*store_, std::move(request), std::move(reply));
}

void HostCore::carry_out(const std::vector<Step>& steps) {
    for (Step step : steps) {
        switch (step) {
            case Step::HideWindow:
                hide_window();
                break;
            case Step::StartCloseTimer:
                start_close_timer(kCloseTimeLimit);
                break;
            case Step::LoadBlankPage:
                load_uri(kBlankPage);
                break;
            case Step::ScriptRoundTrip:
                run_script_round_trip();
                break;
            case Step::StopCloseTimer:
                stop_close_timer();
                break;
            case Step::DrainWrites:
                store_->drain();
                break;
            case Step::DestroyWindow:
                destroy_window();
                break;
            case Step::ReloadPage:
                page_loaded_ = false;
                load_uri(page_.page);
                break;
        }
    }
}

}  // namespace pellimo::core
