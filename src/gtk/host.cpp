#include "gtk/host.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "gtk/bridge.h"
#include "gtk/documents_dir.h"
#include "gtk/downloads.h"
#include "gtk/folder_watch.h"
#include "gtk/page_scheme.h"
#include "gtk/printing.h"
#include "gtk/rendering.h"
#include "gtk/script_dialog.h"
#include "gtk/text_menu.h"
#include "gtk/theme.h"
#include "gtk/tooltips.h"
#include "gtk/window_state.h"

namespace pellimo {

std::unique_ptr<Application> make_application() {
    return std::make_unique<gtk::Host>();
}

}  // namespace pellimo

namespace pellimo::gtk {

namespace {

using core::kApplicationId;

void on_browser_launched(GObject*, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
        GErrorPtr error(raw);
        g_warning("cannot open the link: %s", error->message);
    }
}

gboolean on_file_drop(GtkDropTarget*, const GValue*, double, double, gpointer) {
    // Taken here, in the capture phase, so a dropped file never reaches the web view, which
    // would otherwise load it in place of the page.
    return TRUE;
}

}  // namespace

Host::Host() : HostCore(core::PageAddress{kPageOrigin, kPageUri}) {
    register_resources();
    // The window's X11 class is the program name; fixing it keeps it equal to the desktop
    // entry's StartupWMClass whatever name the executable was started under.
    g_set_prgname(core::kProgramName);
    if (!gtk_init_check()) {
        throw StartupError("cannot open a display");
    }
    documents_folder_ = documents_dir();
    download_folder_ = download_dir();
    // A second launch activates this instance, which then shows its window instead of opening
    // another one: two instances would overwrite each other's store files.
    app_ = GRef<GtkApplication>::adopt(
        gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS));
    activate_ = SignalConnection(app_.get(), "activate", G_CALLBACK(on_activate), this);
    cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
    set_event_thread(post_to_main);
}

Host::~Host() {
    for (SignalConnection* c :
         {&activate_, &close_request_, &decide_policy_, &load_changed_, &load_failed_, &terminated_,
          &title_changed_, &script_dialog_requested_, &context_menu_}) {
        c->disconnect();
    }
    if (surface_event_hook_) {
        g_signal_remove_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE),
                                      surface_event_hook_);
    }
    g_cancellable_cancel(cancellable_.get());
    for (guint* source : {&close_timeout_, &sigterm_, &sigint_}) {
        if (*source) {
            g_source_remove(*source);
        }
    }
    script_dialog_.reset();
    printing_.reset();
    theme_.reset();
    close_notices();
    documents_watch_.reset();
    downloads_.reset();
    bridge_.reset();
    if (window_ && (!finished() || given_up_)) {
        gtk_window_destroy(window_.get());
    }
}

ScriptDialog* Host::script_dialog() const {
    return script_dialog_ && script_dialog_->open() ? script_dialog_.get() : nullptr;
}

void Host::cancel_script_dialog() {
    if (script_dialog_) {
        script_dialog_->cancel();
    }
}

int Host::run() {
    sigterm_ = g_unix_signal_add(SIGTERM, on_quit_signal, this);
    sigint_ = g_unix_signal_add(SIGINT, on_quit_signal, this);
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    if (!startup_error_.empty()) {
        throw StartupError(startup_error_);
    }
    return status != 0 ? status : exit_status();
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
    // Only the instance that opens the window takes the data folder; a second launch that
    // reached this one over the session bus never gets here.
    open_store(documents_folder_, data_dir);
    // Other programs (a sync client above all) replace the store files while the page runs.
    documents_watch_ = std::make_unique<FolderWatch>(
        documents_folder_, [this](const std::string& name) { documents_touched(name); });
    // Decided before the engine's first process starts.
    const RenderingProbe rendering = probe_rendering(gdk_display_get_default());
    // Local storage lives in the data directory and is bound to the origin pellimo://app, the
    // same on every run.
    session_ = GRef<WebKitNetworkSession>::adopt(
        webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
    register_page_scheme(context_.get());
    enable_spell_checking(context_.get());
    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    bridge_ = std::make_unique<Bridge>(
        content_.get(), [this](bool is_object, const core::MessageField& field,
                               core::HostReply reply, const core::MessageText& text) {
            host_message(is_object, field, std::move(reply), &text);
        });
    downloads_ = std::make_unique<Downloads>(
        session_.get(), download_folder_,
        [this](std::string_view address, core::DownloadOutcome outcome) {
            download_ended(address, std::move(outcome));
        });

    // Read before the first frame, so that the window opens in the page's colours; the page
    // follows the same preference through prefers-color-scheme.
    theme_ =
        std::make_unique<Theme>(gtk_settings_get_default(), [this](bool) { apply_background(); });
    auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    choose_rendering_path(settings.get(), rendering);

    view_ = GRef<WebKitWebView>::ref(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", content_.get(), "settings", settings.get(), nullptr)));
    // The minimum lives on the content, so the window can never be made smaller than it.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), core::kMinWidth, core::kMinHeight);

    window_ = GRef<GtkWindow>::ref(GTK_WINDOW(gtk_application_window_new(app_.get())));
    gtk_window_set_title(window_.get(), core::kWindowTitle);
    gtk_window_set_default_size(window_.get(), core::kDefaultWidth, core::kDefaultHeight);
    // The size and maximised state of the last run, unless the file is missing or broken.
    if (const auto state = load_window_state(window_state_file())) {
        gtk_window_set_default_size(window_.get(), state->width, state->height);
        if (state->maximized) {
            gtk_window_maximize(window_.get());
        }
    }
    gtk_window_set_resizable(window_.get(), TRUE);
    // The icon is in the embedded resources, which GtkApplication puts on the icon theme path.
    gtk_window_set_icon_name(window_.get(), kApplicationId);
    gtk_window_set_default_icon_name(kApplicationId);
    gtk_widget_add_css_class(GTK_WIDGET(window_.get()), "pellimo-main");
    window_css_ = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_.get())),
                                               GTK_STYLE_PROVIDER(window_css_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    apply_background();

    GtkDropTarget* drop =
        gtk_drop_target_new(GDK_TYPE_FILE_LIST, static_cast<GdkDragAction>(GDK_ACTION_ALL));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "drop", G_CALLBACK(on_file_drop), nullptr);  // dies with the window
    gtk_widget_add_controller(GTK_WIDGET(window_.get()), GTK_EVENT_CONTROLLER(drop));

    gtk_window_set_child(window_.get(), GTK_WIDGET(view_.get()));
    fit_tooltips(view_.get());
    printing_ = std::make_unique<Printing>(view_.get(), window_.get());
    // Ctrl+W and Ctrl+Q close the window like its close button: the window's own close action
    // ends in close-request, and so in the closing sequence below. The web view gives the
    // toolkit's shortcuts every key press the page leaves unhandled.
    static const char* const kCloseAccels[] = {"<Control>w", "<Control>q", nullptr};
    gtk_application_set_accels_for_action(app_.get(), "window.close", kCloseAccels);

    close_request_ =
        SignalConnection(window_.get(), "close-request", G_CALLBACK(on_close_request), this);
    // While a page dialog or a notice is up, its modal grab makes GTK drop the window manager's
    // close of the main window (WM_DELETE_WINDOW): close-request never comes. The surfaces' events
    // pass this hook before GTK's own handler sees them, so that close is caught here.
    surface_event_hook_ = g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0,
                                                     on_surface_event, this, nullptr);
    decide_policy_ =
        SignalConnection(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    load_changed_ =
        SignalConnection(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    load_failed_ = SignalConnection(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    terminated_ = SignalConnection(view_.get(), "web-process-terminated",
                                   G_CALLBACK(on_web_process_terminated), this);
    // The page names the open note in its title; the window shows it, or the application's name
    // while the page has none.
    title_changed_ =
        SignalConnection(view_.get(), "notify::title", G_CALLBACK(on_title_changed), this);
    script_dialog_requested_ =
        SignalConnection(view_.get(), "script-dialog", G_CALLBACK(on_script_dialog), this);
    context_menu_ =
        SignalConnection(view_.get(), "context-menu", G_CALLBACK(on_context_menu), this);

    window_opened();
    gtk_window_present(window_.get());
}

gboolean Host::on_close_request(GtkWindow*, gpointer self) {
    static_cast<Host*>(self)->main_window_closed();
    return TRUE;  // the window goes once the page is torn down and the writes are on disk
}

void Host::main_window_closed() {
    if (given_up_) {
        end_given_up();
    } else {
        close_requested();
    }
}

gboolean Host::on_surface_event(GSignalInvocationHint*, guint n_values, const GValue* values,
                                gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (n_values < 2 || !h->window_) {
        return TRUE;  // stays installed
    }
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event || gdk_event_get_event_type(event) != GDK_DELETE ||
        g_value_get_object(&values[0]) != gtk_native_get_surface(GTK_NATIVE(h->window_.get()))) {
        return TRUE;
    }
    // GTK drops the close while one of the host's modal windows holds the grab: a dialog of the
    // page, or a notice. Closing answers a dialog as cancelled first, which ends its grab; GTK's
    // own close-request that may follow finds the close under way.
    if (h->script_dialog() || !h->notices_.empty() || (h->printing_ && h->printing_->dialog())) {
        h->main_window_closed();
    }
    return TRUE;
}

gboolean Host::on_quit_signal(gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (h->given_up_) {
        h->end_given_up();
        return G_SOURCE_CONTINUE;
    }
    if (!h->window_) {
        // Before the window opened: nothing of the page's to save.
        g_application_quit(G_APPLICATION(h->app_.get()));
        return G_SOURCE_CONTINUE;
    }
    // Logout and shutdown send this: nobody is there to answer a window brought back.
    h->quit_requested();
    return G_SOURCE_CONTINUE;
}

// ---- Hooks --------------------------------------------------------------------------------

void Host::hide_window() {
    remember_window_state();
    // The view's page becomes hidden with the window (visibilitychange).
    gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

void Host::destroy_window() {
    // A dialog or notice never outlives the window it belongs to.
    cancel_script_dialog();
    if (printing_) {
        printing_->cancel();
    }
    close_notices();
    // The last window going ends the application's main loop.
    gtk_window_destroy(window_.get());
}

void Host::load_uri(std::string_view uri) {
    webkit_web_view_load_uri(view_.get(), std::string(uri).c_str());
}

void Host::post_page_event(const std::string& json) {
    // The JSON text is an expression; the function was defined by the contract script before
    // any script of the page ran, and the page cannot replace it.
    const std::string call = "window.__pellimoHostEvent(" + json + ");";
    webkit_web_view_evaluate_javascript(view_.get(), call.c_str(), -1, nullptr, nullptr,
                                        cancellable_.get(), nullptr, nullptr);
}

void Host::run_script_round_trip() {
    webkit_web_view_evaluate_javascript(view_.get(), "0", -1, nullptr, nullptr, cancellable_.get(),
                                        on_round_trip, this);
}

void Host::on_round_trip(GObject* view, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    auto value = GRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the host is gone
    }
    static_cast<Host*>(self)->round_trip_done();
}

void Host::start_close_timer(std::chrono::seconds limit) {
    close_timeout_ =
        g_timeout_add_seconds(static_cast<guint>(limit.count()), on_close_timeout, this);
}

void Host::stop_close_timer() {
    if (close_timeout_) {
        g_source_remove(close_timeout_);
        close_timeout_ = 0;
    }
}

gboolean Host::on_close_timeout(gpointer self) {
    auto* h = static_cast<Host*>(self);
    h->close_timeout_ = 0;
    h->close_timed_out();
    return G_SOURCE_REMOVE;
}

void Host::open_in_browser(std::string_view uri) {
    auto launch = GRef<GdkAppLaunchContext>::adopt(
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_.get()))));
    g_app_info_launch_default_for_uri_async(std::string(uri).c_str(),
                                            G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
                                            on_browser_launched, nullptr);
}

void Host::log_warning(std::string_view message) {
    g_warning("%.*s", static_cast<int>(message.size()), message.data());
}

void Host::dismiss_dialogs() {
    // A confirm answers false and a prompt null, as when the user cancels them; a print dialog
    // prints nothing.
    cancel_script_dialog();
    if (printing_) {
        printing_->cancel();
    }
}

bool Host::print_page() {
    if (!printing_) {
        return false;
    }
    printing_->open_dialog();
    return true;
}

void Host::show_window() {
    gtk_window_present(window_.get());
}

void Host::give_up(std::string_view reason) {
    startup_error_ = std::string(reason);
    g_warning("%s", startup_error_.c_str());
    given_up_ = true;
    // The notice that says why does not wait for the user; the main window, whose going ends the
    // main loop, waits for it (run() then reports the reason).
    if (notices_.empty()) {
        end_given_up();
    }
}

void Host::end_given_up() {
    close_notices();
    if (window_ && gtk_widget_get_realized(GTK_WIDGET(window_.get()))) {
        gtk_window_destroy(window_.get());
    }
}

void Host::close_notices() {
    // The main window keeps a reference of ours, so it is not disposed when it is destroyed, and
    // its transient windows would outlive it.
    for (GtkWindow* notice : std::exchange(notices_, {})) {
        g_signal_handlers_disconnect_by_data(notice, this);
        gtk_window_destroy(notice);
    }
}

void Host::show_notice(std::string_view message) {
    // A small window of the host's own, over the main window once that is up.
    GtkWidget* notice = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(notice), core::kWindowTitle);
    gtk_window_set_modal(GTK_WINDOW(notice), TRUE);
    notices_.push_back(GTK_WINDOW(notice));
    g_signal_connect(notice, "destroy", G_CALLBACK(on_notice_destroyed), this);
    if (window_) {
        gtk_window_set_transient_for(GTK_WINDOW(notice), window_.get());
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom,
                        gtk_widget_set_margin_start, gtk_widget_set_margin_end}) {
        margin(box, 18);
    }
    GtkWidget* label = gtk_label_new(std::string(message).c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* ok = gtk_button_new_with_label("确定");
    gtk_widget_set_halign(ok, GTK_ALIGN_END);
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_window_destroy), notice);
    gtk_box_append(GTK_BOX(box), ok);
    gtk_window_set_child(GTK_WINDOW(notice), box);
    gtk_window_present(GTK_WINDOW(notice));
}

void Host::on_notice_destroyed(GtkWidget* notice, gpointer self) {
    auto* h = static_cast<Host*>(self);
    std::erase(h->notices_, GTK_WINDOW(notice));
    if (h->given_up_ && h->notices_.empty()) {
        h->end_given_up();
    }
}

void Host::apply_background() {
    if (!view_ || !window_css_) {
        return;
    }
    const char* colour = theme_ && theme_->dark() ? core::kDarkBackgroundCss : core::kBackgroundCss;
    GdkRGBA background;
    gdk_rgba_parse(&background, colour);
    webkit_web_view_set_background_color(view_.get(), &background);
    const std::string rule =
        std::string("window.pellimo-main { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data(window_css_.get(), rule.c_str(), -1);
}

void Host::remember_window_state() {
    WindowState state;
    // GtkWindow keeps its default size equal to the size the user gave it, except while it is
    // maximised, when it keeps the size to return to.
    gtk_window_get_default_size(window_.get(), &state.width, &state.height);
    state.maximized = gtk_window_is_maximized(window_.get());
    const auto file = window_state_file();
    if (!save_window_state(file, state)) {
        log_warning("cannot store the window size in " + file.string());
    }
}

// ---- Events -------------------------------------------------------------------------------

void Host::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* h = static_cast<Host*>(self);
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(h->window_.get(), title && *title ? title : core::kWindowTitle);
}

gboolean Host::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* h = static_cast<Host*>(self);
    // The page waits for one answer at a time; a finished dialog is replaced here.
    h->script_dialog_.reset();
    h->script_dialog_ = std::make_unique<ScriptDialog>(h->window_.get(), dialog);
    return TRUE;  // shown by us; the page's call returns when ScriptDialog answers it
}

gboolean Host::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                               gpointer) {
    // Only the editing and spelling items of the engine's menu are shown: its Back, Forward and
    // Reload would start the page over. The page's own menu for pictures and tables is page
    // content (it takes the right click before the engine's menu is made).
    return keep_editing_items(menu) ? FALSE : TRUE;
}

gboolean Host::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
    auto* h = static_cast<Host*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // a response: WebKit's own choice, show what it can, download the rest
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto kind =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
            ? core::NavigationKind::LinkClicked
            : core::NavigationKind::Other;
    switch (h->navigation_requested(uri ? uri : "", kind,
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
        case core::NavigationVerdict::Allow:
            webkit_policy_decision_use(decision);
            break;
        case core::NavigationVerdict::Download:
            // WebKit asks about <a download> blob: links as navigations.
            webkit_policy_decision_download(decision);
            break;
        case core::NavigationVerdict::OpenInBrowser:
        case core::NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

void Host::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) {
        const char* uri = webkit_web_view_get_uri(view);
        static_cast<Host*>(self)->load_finished(uri ? uri : "");
    }
}

gboolean Host::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                              gpointer self) {
    static_cast<Host*>(self)->load_failed(uri ? uri : "", error ? error->message : "");
    return FALSE;
}

void Host::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self) {
    static_cast<Host*>(self)->page_process_ended();
}

}  // namespace pellimo::gtk
