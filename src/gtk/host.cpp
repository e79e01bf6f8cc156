#include "gtk/host.h"

#include <glib-unix.h>

#include <csignal>
#include <cstring>

#include "documents_dir.h"
#include "gtk/bridge.h"
#include "gtk/downloads.h"
#include "gtk/page_scheme.h"

namespace pellimo {

std::unique_ptr<Application> make_application() {
    return std::make_unique<gtk::Host>();
}

}  // namespace pellimo

namespace pellimo::gtk {

namespace {

constexpr int kDefaultWidth = 1100, kDefaultHeight = 740;
constexpr int kMinWidth = 360, kMinHeight = 640;
constexpr const char* kBackground = "#fdfbf5";
// How long closing waits for the page to run its hide and unload handlers before it drains what
// it has and exits anyway (a hung page must not keep the process alive).
constexpr guint kTeardownTimeoutSeconds = 5;

bool is_page_uri(const char* uri) {
    const size_t n = std::strlen(kPageUri);
    return uri && std::strncmp(uri, kPageUri, n) == 0 && (uri[n] == '\0' || uri[n] == '#');
}

bool is_web_uri(const char* uri) {
    return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

void on_browser_launched(GObject*, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
        GErrorPtr error(raw);
        g_warning("cannot open the link: %s", error->message);
    }
}

// A clicked web link opens in the user's browser; the view itself never leaves the page.
void open_link_externally(WebKitNavigationAction* action, GtkWindow* window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        !is_web_uri(uri)) {
        return;
    }
    auto launch = GRef<GdkAppLaunchContext>::adopt(
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window))));
    g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
                                            on_browser_launched, nullptr);
}

gboolean on_file_drop(GtkDropTarget*, const GValue*, double, double, gpointer) {
    // Taken here, in the capture phase, so a dropped file never reaches the web view, which
    // would otherwise load it in place of the page.
    return TRUE;
}

}  // namespace

Host::Host() {
    register_resources();
    if (!gtk_init_check()) {
        throw StartupError("cannot open a display");
    }
    store_ = std::make_unique<StoreFiles>(documents_dir());
    download_folder_ = download_dir();
    // A second launch activates this instance, which then shows its window instead of opening
    // another one: two instances would overwrite each other's store files.
    app_ = GRef<GtkApplication>::adopt(
        gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS));
    activate_ = SignalConnection(app_.get(), "activate", G_CALLBACK(on_activate), this);
    cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
}

Host::~Host() {
    for (SignalConnection* c : {&activate_, &close_request_, &decide_policy_, &load_changed_,
                                &load_failed_, &terminated_}) {
        c->disconnect();
    }
    g_cancellable_cancel(cancellable_.get());
    for (guint* source : {&close_timeout_, &sigterm_, &sigint_}) {
        if (*source) {
            g_source_remove(*source);
        }
    }
    downloads_.reset();
    bridge_.reset();
    if (window_ && state_ != State::Finished) {
        gtk_window_destroy(window_.get());
    }
    // The store drains its queue as it goes, so nothing issued is lost.
}

const std::filesystem::path& Host::download_folder() const {
    return download_folder_;
}

int Host::run() {
    sigterm_ = g_unix_signal_add(SIGTERM, on_quit_signal, this);
    sigint_ = g_unix_signal_add(SIGINT, on_quit_signal, this);
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    if (!startup_error_.empty()) {
        throw StartupError(startup_error_);
    }
    return status;
}

void Host::start() {
    GError* raw = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw)) {
        GErrorPtr error(raw);
        throw StartupError(error ? error->message : "cannot register the application");
    }
    if (g_application_get_is_remote(G_APPLICATION(app_.get()))) {
        throw StartupError("another instance is already running");
    }
    g_application_activate(G_APPLICATION(app_.get()));
    if (!startup_error_.empty()) {
        throw StartupError(startup_error_);
    }
}

void Host::fail_startup(const std::string& reason) {
    throw StartupError(reason);
}

void Host::on_activate(GApplication*, gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (h->window_) {
        gtk_window_present(h->window_.get());
        return;
    }
    try {
        h->open_window();
    } catch (const std::exception& e) {
        h->startup_error_ = e.what();
        g_application_quit(G_APPLICATION(h->app_.get()));
    }
}

void Host::open_window() {
    const auto data_dir = std::filesystem::path(g_get_user_data_dir()) / "pellimo";
    const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / "pellimo";
    // Local storage lives in the data directory and is bound to the origin pellimo://app, the
    // same on every run.
    session_ = GRef<WebKitNetworkSession>::adopt(
        webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
    register_page_scheme(context_.get());
    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    bridge_ = std::make_unique<Bridge>(content_.get(), *store_);
    downloads_ = std::make_unique<Downloads>(session_.get(), download_folder_);

    auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

    view_ = GRef<WebKitWebView>::ref(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", content_.get(), "settings", settings.get(), nullptr)));
    if (!view_) {
        fail_startup("cannot create the web view");
    }
    GdkRGBA background;
    gdk_rgba_parse(&background, kBackground);
    webkit_web_view_set_background_color(view_.get(), &background);
    // The minimum lives on the content, so the window can never be made smaller than it.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), kMinWidth, kMinHeight);

    window_ = GRef<GtkWindow>::ref(GTK_WINDOW(gtk_application_window_new(app_.get())));
    gtk_window_set_title(window_.get(), "Pellimo");
    gtk_window_set_default_size(window_.get(), kDefaultWidth, kDefaultHeight);
    gtk_window_set_resizable(window_.get(), TRUE);
    // The icon is in the embedded resources, which GtkApplication puts on the icon theme path.
    gtk_window_set_icon_name(window_.get(), kApplicationId);
    gtk_window_set_default_icon_name(kApplicationId);
    gtk_widget_add_css_class(GTK_WIDGET(window_.get()), "pellimo-main");
    auto css = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    const std::string rule =
        std::string("window.pellimo-main { background-color: ") + kBackground + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_.get())),
                                               GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkDropTarget* drop =
        gtk_drop_target_new(GDK_TYPE_FILE_LIST, static_cast<GdkDragAction>(GDK_ACTION_ALL));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "drop", G_CALLBACK(on_file_drop), nullptr);  // dies with the window
    gtk_widget_add_controller(GTK_WIDGET(window_.get()), GTK_EVENT_CONTROLLER(drop));

    gtk_window_set_child(window_.get(), GTK_WIDGET(view_.get()));

    close_request_ =
        SignalConnection(window_.get(), "close-request", G_CALLBACK(on_close_request), this);
    decide_policy_ =
        SignalConnection(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    load_changed_ =
        SignalConnection(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    load_failed_ = SignalConnection(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    terminated_ = SignalConnection(view_.get(), "web-process-terminated",
                                   G_CALLBACK(on_web_process_terminated), this);

    state_ = State::Running;
    webkit_web_view_load_uri(view_.get(), kPageUri);
    gtk_window_present(window_.get());
}

gboolean Host::on_close_request(GtkWindow*, gpointer self) {
    static_cast<Host*>(self)->begin_close();
    return TRUE;  // the window goes once the page is torn down and the writes are on disk
}

gboolean Host::on_quit_signal(gpointer self) {
    static_cast<Host*>(self)->begin_close();
    return G_SOURCE_CONTINUE;
}

void Host::begin_close() {
    if (state_ != State::Running) {
        return;
    }
    state_ = State::Closing;
    // Hiding the window makes the page hidden (visibilitychange); leaving it for an empty
    // document runs its pagehide handlers. Either way the page stores its pending edit through
    // pellimoHost before it is gone. A plain destroy would kill the page without either event.
    gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
    close_timeout_ = g_timeout_add_seconds(kTeardownTimeoutSeconds, on_close_timeout, this);
    webkit_web_view_load_uri(view_.get(), "about:blank");
}

void Host::on_page_gone() {
    // The empty document has loaded, so the old page's pagehide handlers have run. One script
    // round trip to the web process then guarantees that every message they sent before it has
    // reached the bridge, and with it the store's queue.
    webkit_web_view_evaluate_javascript(view_.get(), "0", -1, nullptr, nullptr, cancellable_.get(),
                                        on_teardown_round_trip, this);
}

void Host::on_teardown_round_trip(GObject* view, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    auto value = GRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the host is gone
    }
    static_cast<Host*>(self)->finish_close();
}

gboolean Host::on_close_timeout(gpointer self) {
    auto* h = static_cast<Host*>(self);
    h->close_timeout_ = 0;
    g_warning("the page did not finish closing in time; saving what it sent");
    h->finish_close();
    return G_SOURCE_REMOVE;
}

void Host::finish_close() {
    if (state_ != State::Closing) {
        return;
    }
    if (close_timeout_) {
        g_source_remove(close_timeout_);
        close_timeout_ = 0;
    }
    store_->drain();
    state_ = State::Finished;
    // The last window going ends the application's main loop.
    gtk_window_destroy(window_.get());
}

gboolean Host::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
    auto* h = static_cast<Host*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The page itself, and the empty document that closing loads; nothing else, so a
            // dropped file or a link never replaces the page.
            if (is_page_uri(uri) ||
                (h->state_ == State::Closing && g_strcmp0(uri, "about:blank") == 0)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            // The page's exports are <a download> links to blob: URLs it made itself. WebKit
            // asks about them as navigations; they are downloads, and never replace the page.
            if (h->state_ == State::Running && g_str_has_prefix(uri, "blob:pellimo://app/")) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            open_link_externally(action, h->window_.get());
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // No second window: a target=_blank web link goes to the browser like any other.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            open_link_externally(action, h->window_.get());
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        default:
            return FALSE;  // WebKit's own choice: show what it can, download the rest
    }
}

void Host::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (h->state_ == State::Running && is_page_uri(uri)) {
        h->page_loaded_ = true;
    } else if (h->state_ == State::Closing && g_strcmp0(uri, "about:blank") == 0) {
        h->on_page_gone();
    }
}

gboolean Host::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                              gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (is_page_uri(uri) && h->state_ == State::Running) {
        h->load_error_ = error ? error->message : "unknown error";
        g_warning("the page failed to load: %s", h->load_error_.c_str());
    }
    return FALSE;
}

void Host::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                     gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (h->state_ == State::Closing) {
        h->finish_close();  // nothing more can come from the page
        return;
    }
    // WebKit leaves a crashed view blank; the page comes back from the store files.
    g_warning("the page's web process ended; loading the page again");
    h->page_loaded_ = false;
    webkit_web_view_load_uri(view, kPageUri);
}

}  // namespace pellimo::gtk
