// The GTK 4 / WebKitGTK backend: one application window with the page in a web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <string>

#include "application.h"
#include "gtk/gref.h"
#include "store_files.h"

namespace pellimo::gtk {

class Bridge;
class Downloads;

inline constexpr const char* kApplicationId = "com.pellimo.app.desktop";

class Host : public Application {
  public:
    // Resolves the user's folders and creates the application; no window yet.
    Host();
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Runs the application's main loop until the window is closed and drained.
    int run() override;

    // For an embedder that runs the default main context itself (the end-to-end tests): registers
    // and activates the application, which opens the window, then returns at once. Throws
    // StartupError like run().
    void start();

    // Set once the window has closed, the page has been torn down and every write is on disk.
    bool finished() const { return state_ == State::Finished; }
    // True once the page has finished loading in the view.
    bool page_loaded() const { return page_loaded_; }
    // The last load failure of the page, empty when none.
    const std::string& load_error() const { return load_error_; }

    GtkWindow* window() const { return window_.get(); }
    WebKitWebView* web_view() const { return view_.get(); }
    // The page's store files; its queue can be drained at any time.
    StoreFiles& store() { return *store_; }
    const std::filesystem::path& download_folder() const;

  private:
    enum class State { Idle, Running, Closing, Finished };

    void open_window();
    void begin_close();
    void on_page_gone();
    void finish_close();
    [[noreturn]] void fail_startup(const std::string& reason);

    static void on_activate(GApplication*, gpointer self);
    static gboolean on_close_request(GtkWindow*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*,
                                   gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static void on_teardown_round_trip(GObject*, GAsyncResult*, gpointer self);
    static gboolean on_close_timeout(gpointer self);
    static gboolean on_quit_signal(gpointer self);

    State state_ = State::Idle;
    bool page_loaded_ = false;
    std::string load_error_;
    std::string startup_error_;

    std::unique_ptr<StoreFiles> store_;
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
    SignalConnection activate_, close_request_, decide_policy_, load_changed_, load_failed_,
        terminated_;
    guint close_timeout_ = 0;
    guint sigterm_ = 0, sigint_ = 0;
};

}  // namespace pellimo::gtk
