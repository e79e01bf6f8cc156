// The platform-neutral host: it owns the store, decides navigation, answers pellimoHost and runs
// the closing sequence. A backend (src/<platform>/) derives from it, reports what its window and
// web engine do through the protected event functions, and carries out the hooks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application.h"
#include "core/closing.h"
#include "core/contract.h"
#include "core/download_outcomes.h"
#include "core/instance_lock.h"
#include "core/navigation.h"
#include "core/store_files.h"

namespace pellimo::core {

class HostCore : public Application {
  public:
    ~HostCore() override;
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    Phase phase() const { return life_.phase(); }
    // Set once the window has closed, the page has been torn down and every write is on disk.
    bool finished() const { return life_.phase() == Phase::Finished; }
    // True once the page has finished loading in the view.
    bool page_loaded() const { return page_loaded_; }
    // The last load failure of the page, empty when none.
    const std::string& load_error() const { return load_error_; }
    // The page's store files; its queue can be drained at any time. There is none before the
    // window has opened.
    StoreFiles& store() { return *store_; }
    // The process's exit status once finished: 1 when the last writes did not reach the disk
    // (they were written to the recovery folder instead), else 0.
    int exit_status() const { return exit_status_; }
    const PageAddress& page_address() const { return page_; }

    // Sends the page a message of the host's own (page_event_json), which the page's listeners
    // of `type` receive. Call it on the thread that reports the events; nothing is sent while no
    // page is loaded.
    void tell_page(std::string_view type,
                   const std::vector<std::pair<std::string, std::string>>& fields = {});

  protected:
    explicit HostCore(PageAddress page);

    // Takes the instance lock in `data_folder` and opens the store in the user's Documents
    // folder. Call once, before the window opens; throws StartupError when another Pellimo holds
    // the lock. Tells the user of files in the recovery folder that no one was told of yet.
    void open_store(std::filesystem::path documents, std::filesystem::path data_folder);

    // ---- Events: the backend reports what happened ----------------------------------------
    // The window is open; the core has the page loaded (load_uri).
    void window_opened();
    // The user closed the window (its close button, a close key).
    void close_requested();
    // The process was asked to quit (SIGTERM, SIGINT: logout, shutdown). Ends the process within
    // about kQuitTimeLimit + kQuitDrainLimit: saves what can be saved, puts what could not into
    // the recovery folder, and never brings the window back.
    void quit_requested();
    // The view finished loading `uri`.
    void load_finished(std::string_view uri);
    // The view failed to load `uri`.
    void load_failed(std::string_view uri, std::string_view message);
    // The script round trip asked for by run_script_round_trip() came back.
    void round_trip_done();
    // The timer started by start_close_timer() fired.
    void close_timed_out();
    // The web engine's process for the page ended.
    void page_process_ended();
    // A navigation of the main frame (`new_window` for target=_blank and window.open). Returns
    // what the backend tells the engine; an OpenInBrowser verdict has already called
    // open_in_browser().
    NavigationVerdict navigation_requested(std::string_view uri, NavigationKind kind,
                                           bool new_window);
    // A message posted through window.pellimoHost, read through `field` (and a write's text
    // through `text`, when the backend offers it); `reply` is called once, possibly on another
    // thread. Call it on the thread that reports the other events.
    void host_message(bool is_object, const MessageField& field, HostReply reply,
                      const MessageText* text = nullptr);
    // A download ended; `address` is the URL it was started from. The page learns of it through
    // watchDownload (a backend that reports this passes reports_downloads to contract_script).
    void download_ended(std::string_view address, DownloadOutcome outcome);
    // Something happened to the file `name` in the Documents folder (the backend's watcher of the
    // folder: a change, a rename to or from that name, a removal). When it is a store file that
    // is no longer what this run last read or wrote, the page is told: an `outsidechange` event
    // with the file's `name`. The host's own writes are never told (the store compares content).
    // Call it on the thread that reports the other events.
    void documents_touched(std::string_view name);
    // How work gets from the store's worker to the thread that reports the events: `post` may be
    // called on any thread, also while or after this object is destroyed, so it must not reach
    // the backend object. Without it, documents_touched() does nothing.
    using EventThreadPost = std::function<void(std::function<void()>)>;
    void set_event_thread(EventThreadPost post) { post_to_events_ = std::move(post); }

    // ---- Hooks: the platform calls the core asks for ---------------------------------------
    virtual void hide_window() = 0;
    virtual void destroy_window() = 0;  // the application ends with it
    virtual void load_uri(std::string_view uri) = 0;
    // Evaluates a no-op script in the view and calls round_trip_done() once it has returned;
    // the answer proves every message the page sent before it has arrived.
    virtual void run_script_round_trip() = 0;
    virtual void start_close_timer(std::chrono::seconds limit) = 0;
    virtual void stop_close_timer() = 0;
    virtual void open_in_browser(std::string_view uri) = 0;
    virtual void log_warning(std::string_view message) = 0;
    // Answers a confirm or prompt dialog of the page that is open as cancelled, and closes it.
    virtual void dismiss_dialogs() = 0;
    // Shows the window again after hide_window().
    virtual void show_window() = 0;
    // Ends the application with the fatal message `reason` and a failing status. The core has
    // told the user why just before (show_notice); a backend whose notice does not wait for the
    // user ends once the user has closed it, the main window, or the process is asked to quit.
    virtual void give_up(std::string_view reason) = 0;
    // Tells the user something (recovered files at start-up, giving up), in a small message of
    // the host's own.
    virtual void show_notice(std::string_view message) = 0;
    // Hands the loaded page one message of the host's (JSON text, see tell_page) through the
    // transport's `listen`.
    virtual void post_page_event(const std::string& json) = 0;
    // The page asked to print (pellimoHost.print, offered by a backend that passes `prints` to
    // contract_script): opens the print dialog for the page without waiting for it. Returns
    // whether it opened (or was open already); a backend without printing keeps this default.
    virtual bool print_page() { return false; }

  private:
    void carry_out(const std::vector<Step>& steps);
    // `limit`, or less when quitting: what is left of the quit's time limit.
    std::chrono::seconds bounded(std::chrono::seconds limit) const;
    // Waits (bounded) for the queued writes; true when they are done and the last write of each
    // file landed.
    bool writes_landed(std::chrono::seconds limit);
    // The same, telling a write refused because another program changed the file (the page
    // merges and writes again) from one that failed on the disk.
    Settled settle_writes(std::chrono::seconds limit);
    // Puts what the failed writes would have written into the recovery folder.
    void recover_failed_writes();
    // Tells the user of recovered files from an earlier run.
    void announce_recovered_files();
    // Loads the page, and lets that one load of it through the navigation decision.
    void order_page_load();
    // Asks the store whether `name` changed outside (see documents_touched).
    void start_check(const std::string& name);

    PageAddress page_;
    Lifecycle life_;
    bool page_loaded_ = false;
    // Set while a load of the page that the host asked for has not yet been let through.
    PageLoad page_load_ = PageLoad::NotOrdered;
    std::string load_error_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<StoreFiles> store_;
    DownloadOutcomes download_outcomes_;
    std::filesystem::path data_folder_;
    int exit_status_ = 0;
    // Files being checked after a folder event, and whether another event came meanwhile.
    std::map<std::string, bool> checking_;
    EventThreadPost post_to_events_;
    // Gone with this object: work posted to the event thread after it does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::chrono::steady_clock::time_point quit_deadline_{};
};

}  // namespace pellimo::core
