#include "core/host_core.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file_layer.h"

namespace pellimo::core {

HostCore::HostCore(PageAddress page) : page_(std::move(page)) {}

// The store drains its queue as it goes, so nothing issued is lost.
HostCore::~HostCore() = default;

namespace {

// How long closing waits for the page's writes before deciding whether they landed, and how long
// the final drain waits for a file system that does not answer.
constexpr std::chrono::seconds kSettleLimit{60};
constexpr std::chrono::seconds kDrainLimit{60};

// Files written by a closing that could not save, and the place they go once the user was told.
constexpr const char* kRecoveryFolder = "recovery";
constexpr const char* kToldFolder = "told";

}  // namespace

void HostCore::open_store(std::filesystem::path documents, std::filesystem::path data_folder) {
    // Before the store starts, because it clears what a dead writer left in the Documents folder,
    // which must not be the files of a writer that is still running.
    std::string error;
    lock_ = InstanceLock::acquire(data_folder, error);
    if (!lock_) {
        throw StartupError(error);
    }
    data_folder_ = std::move(data_folder);
    // The host keeps its own copy of what it last wrote, beside the engine's local storage,
    // which has a size limit: a Documents folder that goes missing never costs the notes.
    store_ =
        std::make_unique<StoreFiles>(std::move(documents), nullptr, data_folder_ / "store-copy");
    // The page's first request is the notes file, and it comes only once the page's process has
    // started and its document is loading: read it meanwhile.
    store_->read_ahead(std::string(kDataFile), std::string(kDocumentsSelector));
}

void HostCore::window_opened() {
    carry_out(life_.opened());
    order_page_load();
}

void HostCore::order_page_load() {
    page_load_ = PageLoad::Ordered;
    load_uri(page_.page);
    announce_recovered_files();
}

void HostCore::close_requested() {
    carry_out(life_.close_requested());
}

void HostCore::quit_requested() {
    if (!life_.quitting()) {
        quit_deadline_ = std::chrono::steady_clock::now() + kQuitTimeLimit;
    }
    carry_out(life_.quit_requested());
}

std::chrono::seconds HostCore::bounded(std::chrono::seconds limit) const {
    if (!life_.quitting()) {
        return limit;
    }
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(quit_deadline_ - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::seconds{0}, limit);
}

void HostCore::load_finished(std::string_view uri) {
    if (page_.is_page(uri)) {
        page_load_ = PageLoad::NotOrdered;
    }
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
    const std::vector<Step> steps = life_.page_process_ended();
    if (std::find(steps.begin(), steps.end(), Step::ReloadPage) != steps.end()) {
        log_warning("the page's web process ended; loading the page again");
    }
    carry_out(steps);
}

NavigationVerdict HostCore::navigation_requested(std::string_view uri, NavigationKind kind,
                                                 bool new_window) {
    const NavigationVerdict verdict =
        new_window ? decide_new_window(uri, kind)
                   : decide_navigation(page_, phase(), uri, kind, page_load_);
    // The host's own load of the page is let through once; the next one must be ordered again.
    if (!new_window && verdict == NavigationVerdict::Allow && uri == page_.page) {
        page_load_ = PageLoad::NotOrdered;
    }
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
    if (request &&
        (request->op == HostRequest::Op::Saving || request->op == HostRequest::Op::Saved)) {
        reply(HostAnswer{true, false, {}, {}});
        carry_out(request->op == HostRequest::Op::Saving ? life_.page_saving()
                                                         : life_.page_saved());
        return;
    }
    if (request && request->op == HostRequest::Op::Print) {
        if (print_page()) {
            reply(HostAnswer{true, false, {}, {}});
        } else {
            reply(HostAnswer{false, false, {}, "pellimoHost: printing is not offered"});
        }
        return;
    }
    if (request && request->op == HostRequest::Op::Download) {
        download_outcomes_.watch(std::move(request->name), std::move(reply));
        return;
    }
    serve_host_request(*store_, std::move(request), std::move(reply));
}

void HostCore::tell_page(std::string_view type,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
    if (page_loaded_) {
        post_page_event(page_event_json(type, fields));
    }
}

void HostCore::download_ended(std::string_view address, DownloadOutcome outcome) {
    download_outcomes_.ended(address, std::move(outcome));
}

void HostCore::documents_touched(std::string_view name) {
    if (store_ && is_conflict_copy(name, kDocumentsSelector)) {
        // The page lists the copies that are there and merges them; a name reported after it
        // went (moved aside) finds nothing.
        tell_page("conflictcopy", {{"name", std::string(name)}});
        return;
    }
    if (!store_ || !post_to_events_ || !is_allowed_store_file(name, kDocumentsSelector)) {
        return;
    }
    const std::string file(name);
    if (auto it = checking_.find(file); it != checking_.end()) {
        it->second = true;  // checked again once the running check is answered
        return;
    }
    start_check(file);
}

void HostCore::start_check(const std::string& name) {
    checking_[name] = false;
    std::weak_ptr<int> alive = alive_;
    EventThreadPost post = post_to_events_;
    store_->check(name, std::string(kDocumentsSelector), [this, alive, post, name](bool changed) {
        // On the store's worker: only the post, which reaches nothing of this object.
        post([this, alive, name, changed] {
            if (alive.expired()) {
                return;
            }
            const bool again = checking_[name];
            checking_.erase(name);
            if (changed) {
                tell_page("outsidechange", {{"name", name}});
            }
            if (again) {
                start_check(name);
            }
        });
    });
}

bool HostCore::writes_landed(std::chrono::seconds limit) {
    return settle_writes(limit) == Settled::Landed;
}

Settled HostCore::settle_writes(std::chrono::seconds limit) {
    if (!store_->drain_for(limit)) {
        log_warning("the Documents folder does not answer; the last writes may not be on disk");
        return Settled::Failed;
    }
    if (store_->failed_writes().empty()) {
        return Settled::Landed;
    }
    return store_->only_changed_outside_failed() ? Settled::ChangedOutside : Settled::Failed;
}

void HostCore::recover_failed_writes() {
    auto failed = store_->failed_writes();
    if (failed.empty()) {
        return;
    }
    auto files = make_native_file_layer();
    const auto folder = data_folder_ / kRecoveryFolder;
    const std::string stamp = local_stamp();
    FileOutcome made = files->make_directories(folder);
    for (const auto& [name, text] : failed) {
        const auto path = folder / (stamp + "-" + name);
        FileOutcome written = made.ok() ? files->replace_file(path, text) : made;
        if (written.ok()) {
            log_warning("the last changes could not be saved to " + name + "; they are in " +
                        path.string());
        } else {
            log_warning("the last changes to " + name + " are lost: " + written.error);
        }
    }
}

void HostCore::announce_recovered_files() {
    std::error_code ec;
    const auto folder = data_folder_ / kRecoveryFolder;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) {
            found.push_back(entry.path());
        }
    }
    if (found.empty()) {
        return;
    }
    // Told once: the files move to a folder of their own, and the message names where.
    const auto told = folder / kToldFolder;
    std::filesystem::create_directories(told, ec);
    std::string names;
    for (const auto& path : found) {
        auto moved = told / path.filename();
        std::filesystem::rename(path, moved, ec);
        names += "\n" + (ec ? path : moved).string();
    }
    show_notice("上次关闭时，最后的修改未能写入文档文件夹，这些内容已另存到：" + names);
}

void HostCore::carry_out(const std::vector<Step>& steps) {
    for (Step step : steps) {
        switch (step) {
            case Step::HideWindow:
                hide_window();
                break;
            case Step::StartCloseTimer:
                start_close_timer(bounded(kCloseTimeLimit));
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
            case Step::DismissDialogs:
                dismiss_dialogs();
                break;
            case Step::ShowWindow:
                show_window();
                break;
            case Step::StartSaveTimer:
                start_close_timer(bounded(kSaveTimeLimit));
                break;
            case Step::SettleWrites:
                carry_out(life_.writes_settled(settle_writes(bounded(kSettleLimit))));
                break;
            case Step::DrainWrites:
                // Never exit 0 with the last edit lost: what did not reach the Documents folder
                // goes to the recovery folder, and the user hears of it at the next start. A
                // quit past its time still gives the writes a moment.
                if (store_ && !writes_landed(life_.quitting()
                                                 ? std::max(bounded(kDrainLimit), kQuitDrainLimit)
                                                 : kDrainLimit)) {
                    recover_failed_writes();
                    exit_status_ = 1;
                }
                break;
            case Step::GiveUp:
                // Not without a word: the window would just vanish.
                show_notice(
                    "Pellimo 的网页进程接连意外结束，无法继续运行，关闭此消息后程序将退出。"
                    "已保存到文档文件夹的记事不受影响。");
                give_up("the page's web process keeps ending; the web engine cannot run here");
                break;
            case Step::DestroyWindow:
                destroy_window();
                break;
            case Step::ReloadPage:
                page_loaded_ = false;
                order_page_load();
                break;
        }
    }
}

}  // namespace pellimo::core
