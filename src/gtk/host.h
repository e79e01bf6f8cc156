// The GTK 4 / WebKitGTK backend: one application window with the page in a web view. The core
// (core/host_core.h) decides; this class reports the window's and the view's events to it and
// carries out its hooks.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_identity.h"
#include "core/host_core.h"
#include "gtk/gref.h"

namespace pellimo::gtk {

class Bridge;
class Downloads;
class FolderWatch;
class Printing;
class ScriptDialog;
class Theme;

class Host : public core::HostCore {
  public:
    // Resolves the user's folders and creates the application; no window yet.
    Host();
    ~Host() override;

    // Runs the application's main loop until the window is closed and drained.
    int run() override;

    // For an embedder that runs the default main context itself (the end-to-end tests): registers
    // and activates the application, which opens the window, then returns at once. Throws
    // StartupError like run().
    void start();

    GtkWindow* window() const { return window_.get(); }
    // Why the application gave up after it had started, empty when it did not.
    const std::string& fatal_error() const { return startup_error_; }
    WebKitWebView* web_view() const { return view_.get(); }

    // The page's alert, confirm or prompt being shown, or null.
    ScriptDialog* script_dialog() const;
    // Answers an open alert, confirm or prompt as dismissed and closes it; nothing when none is
    // open.
    void cancel_script_dialog();
    // The page's printing (its print dialog), once the window is open.
    Printing* printing() const { return printing_.get(); }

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
    void open_window();
    // The main window's close (its close button, a close key, the window manager's close).
    void main_window_closed();
    // Destroys the main window of an application that gave up, which ends it.
    void end_given_up();
    void close_notices();
    void remember_window_state();
    // The window's and the view's background, drawn before the page has drawn anything: the
    // page's own, light or dark with the desktop's theme.
    void apply_background();

    static void on_activate(GApplication*, gpointer self);
    static gboolean on_close_request(GtkWindow*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*,
                                   gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static void on_round_trip(GObject*, GAsyncResult*, gpointer self);
    static void on_title_changed(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                    gpointer self);
    static gboolean on_surface_event(GSignalInvocationHint*, guint n_values, const GValue* values,
                                     gpointer self);
    static gboolean on_close_timeout(gpointer self);
    static void on_notice_destroyed(GtkWidget* notice, gpointer self);
    static gboolean on_quit_signal(gpointer self);

    std::string startup_error_;
    std::filesystem::path documents_folder_;
    std::filesystem::path download_folder_;
    GRef<GtkApplication> app_;
    GRef<WebKitWebContext> context_;
    GRef<WebKitNetworkSession> session_;
    GRef<WebKitUserContentManager> content_;
    GRef<GtkWindow> window_;
    GRef<WebKitWebView> view_;
    GRef<GCancellable> cancellable_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<Downloads> downloads_;
    std::unique_ptr<FolderWatch> documents_watch_;
    std::unique_ptr<ScriptDialog> script_dialog_;
    std::unique_ptr<Printing> printing_;
    std::unique_ptr<Theme> theme_;
    GRef<GtkCssProvider> window_css_;
    SignalConnection activate_, close_request_, decide_policy_, load_changed_, load_failed_,
        terminated_, title_changed_, script_dialog_requested_, context_menu_;
    // The host's notices that are open; the application that gave up ends once they are closed.
    std::vector<GtkWindow*> notices_;
    bool given_up_ = false;  // give_up() came; the main window waits for the notices
    guint close_timeout_ = 0;
    gulong surface_event_hook_ = 0;
    guint sigterm_ = 0, sigint_ = 0;
};

}  // namespace pellimo::gtk
