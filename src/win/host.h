// The Windows backend: one Win32 window with the page in WebView2. The core (core/host_core.h)
// decides; this class reports the window's and the engine's events to it and carries out its
// hooks.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/host_core.h"
#include "win/folder_watch.h"
#include "win/webview2.h"
#include "win/window.h"

namespace pellimo::win {

// The fixed origin the page is served under. The host answers every request for it itself, and
// the .localhost name never reaches the network.
inline constexpr const char* kPageOrigin = "https://pellimo.localhost";
inline constexpr const char* kPageUri = "https://pellimo.localhost/index.html";

class Host final : public core::HostCore, private WindowEvents {
  public:
    Host();
    ~Host() override;

    // Opens the window, starts the engine and serves the page until the window is closed and
    // every write is on disk. Throws StartupError when the loader, the engine or the window
    // cannot be had.
    int run() override;

  protected:
    // ---- core::HostCore hooks ----
    void hide_window() override;
    void destroy_window() override;
    void load_uri(std::string_view uri) override;
    void run_script_round_trip() override;
    void start_close_timer(std::chrono::seconds limit) override;
    void stop_close_timer() override;
    void open_in_browser(std::string_view uri) override;
    void log_warning(std::string_view message) override;
    void dismiss_dialogs() override;
    void show_window() override;
    void give_up(std::string_view reason) override;
    void show_notice(std::string_view message) override;
    void post_page_event(const std::string& json) override;
    bool print_page() override;

  private:
    // ---- WindowEvents ----
    void on_close_requested() override;
    void on_resized(const RECT& client, bool minimized) override;
    void on_moved() override;
    void on_focused() override;
    void on_wake() override;
    void on_notice_closed() override;
    void on_theme_changed() override;
    void on_timer(UINT_PTR id) override;
    void on_destroyed() override;
    bool on_query_end_session() override;
    void on_end_session(bool ending) override;

    void start_engine();
    HRESULT on_environment(HRESULT result, webview2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, webview2::ICoreWebView2Controller* controller);
    void configure_view();
    void fail(std::string reason);
    void release_engine();

    HRESULT on_navigation_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_navigation_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_new_window(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_download(webview2::ICoreWebView2DownloadStartingEventArgs* args);
    HRESULT on_context_menu(webview2::ICoreWebView2ContextMenuRequestedEventArgs* args);
    HRESULT on_script_dialog(webview2::ICoreWebView2ScriptDialogOpeningEventArgs* args);
    // Answers the page's open dialog (as cancelled unless `accepted`) and lets its call go on.
    void answer_dialog(bool accepted, const std::wstring& text);
    void remember_window_state();
    HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT on_download_state(webview2::ICoreWebView2DownloadOperation* download);
    void recreate_view();
    // Runs `work` on the window's thread once the current engine callback has returned.
    void post_work(std::function<void()> work);
    void run_posted_work();

    std::string page_;  // the page's HTML, inflated once
    std::filesystem::path download_folder_;
    std::string startup_error_;

    HWND window_ = nullptr;
    // The window for the store's thread to wake; null once the window is gone.
    std::atomic<HWND> wake_window_{nullptr};
    HMODULE loader_ = nullptr;
    webview2::CreateEnvironmentWithOptions create_environment_ = nullptr;
    webview2::ICoreWebView2Environment* environment_ = nullptr;
    webview2::ICoreWebView2Controller* controller_ = nullptr;
    webview2::ICoreWebView2* view_ = nullptr;

    // Work handed to the window's thread: the store's answers to the folder watcher's checks.
    std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
    std::unique_ptr<FolderWatch> documents_watch_;

    // Answers for the page, handed over from the store's thread to the window's.
    std::mutex answers_mutex_;
    std::vector<std::pair<std::string, core::HostAnswer>> answers_;
    // Work posted by post_work (window's thread only).
    std::vector<std::function<void()>> posted_;
    // Set while a new view is made after the engine's browser process ended.
    bool recreating_ = false;
    // Set while Windows shows this program's reason for holding up the end of the session.
    bool blocking_shutdown_ = false;
    // Notices asked for and not yet closed; a give_up() waits for them, as the user must read why.
    int notices_open_ = 0;
    bool given_up_ = false;
    // The page's open alert, confirm or prompt: its arguments and deferral are held until it is
    // answered; its window once shown.
    webview2::ICoreWebView2ScriptDialogOpeningEventArgs* dialog_args_ = nullptr;
    webview2::ICoreWebView2Deferral* dialog_deferral_ = nullptr;
    webview2::COREWEBVIEW2_SCRIPT_DIALOG_KIND dialog_kind_{};
    HWND dialog_window_ = nullptr;
    bool minimized_ = false;
    std::filesystem::path window_state_file_;
    // Download paths in flight, so that two downloads never get one name.
    std::set<std::filesystem::path> reserved_downloads_;
};

}  // namespace pellimo::win
