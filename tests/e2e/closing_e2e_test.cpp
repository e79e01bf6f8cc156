// Closing the real window the ways a desktop does: a window manager's close button while one of
// the page's dialogs is open, the quit signal of a logout while the store cannot be written, and
// the end when the page's web process keeps ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk/script_dialog.h"
#include "harness.h"
#include "process.h"

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::read_file;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

// A window manager (openbox) on this test's X server, for the life of the object.
class WindowManager {
  public:
    WindowManager() {
        gchar* path = g_find_program_in_path("openbox");
        if (!path) {
            ADD_FAILURE() << "openbox is not installed (tools/install-deps.sh installs it)";
            return;
        }
        const std::string program = path;
        g_free(path);
        openbox_ = std::make_unique<pellimo::e2e::ChildProcess>(
            std::vector<std::string>{program, "--sm-disable"});
        wait_until([&] { return manager_present() || !openbox_->running(); }, 60);
        running_ = manager_present();
        EXPECT_TRUE(running_) << "openbox did not take the screen"
                              << (openbox_->running()
                                      ? std::string()
                                      : "; it ended, saying: " + openbox_->error_output());
    }
    ~WindowManager() {
        if (openbox_) {
            openbox_->signal(SIGTERM);
            openbox_->wait_exit(10);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return running_; }

  private:
    // A window manager that follows the desktop conventions names its check window on the root.
    static bool manager_present() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            return false;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            count == 1;
        if (data) {
            XFree(data);
        }
        XCloseDisplay(display);
        return found;
    }

    std::unique_ptr<pellimo::e2e::ChildProcess> openbox_;
    bool running_ = false;
};

// What a window manager sends when its close button of `window` is pressed: WM_DELETE_WINDOW.
void send_delete_window(GtkWindow* window) {
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
    const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
    XFlush(display);
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) {
            found.push_back(e.path());
        }
    }
    return found;
}

// The host's windows other than the main window and a page dialog that are shown.
std::vector<GtkWindow*> notices(AppSession& app) {
    std::vector<GtkWindow*> found;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        g_object_unref(window);  // the list keeps it
        if (window != app.host().window() && gtk_widget_get_visible(GTK_WIDGET(window))) {
            found.push_back(window);
        }
    }
    return found;
}

bool is_toplevel(GtkWindow* window) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        g_object_unref(w);
        if (w == window) {
            return true;
        }
    }
    return false;
}

// The first label's text and the first button under `widget`.
void read_notice(GtkWidget* widget, std::string& text, GtkButton*& button) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_BUTTON(c)) {
            if (!button) {
                button = GTK_BUTTON(c);
            }
        } else if (GTK_IS_LABEL(c) && text.empty()) {
            text = gtk_label_get_text(GTK_LABEL(c));
        } else {
            read_notice(c, text, button);
        }
    }
}
}  // namespace

TEST(Closing, TheWindowManagersCloseButtonWithADialogOpenClosesAndSaves) {
    WindowManager wm;
    ASSERT_TRUE(wm.running());
    struct {
        const char* dialog;  // runs once the typing below is done
        const char* words;
    } cases[] = {
        // The page's own control that empties the body after its confirm: answered as
        // cancelled, the typed words stay.
        {"document.getElementById('trashBtn').click()", "before the confirm"},
        {"prompt('请输入分类名称', '工作')", "before the prompt"},
    };
    AppSession app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        ASSERT_NO_FATAL_FAILURE(start_ready(app, 60));
        // The dialog is up, framed by the window manager, and blocks the page's script, the
        // pending body save included.
        ASSERT_NO_FATAL_FAILURE(pellimo::e2e::type_then_open_dialog(app, c.words, c.dialog));
        ASSERT_TRUE(wait_until(
            [&] {
                auto* dialog = app.host().script_dialog();
                return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog->window()));
            },
            10))
            << (app.host().script_dialog() ? "unmapped" : "the dialog went");
        send_delete_window(app.host().window());
        ASSERT_TRUE(wait_until([&] { return app.host().finished(); }, 30))
            << "the window stayed open after its close button";
        EXPECT_NE(read_file(world().documents / "pellimo_data.json").find(c.words),
                  std::string::npos);
    }
}

TEST(Closing, TheQuitSignalEndsTheAppWhenTheNotesFileCannotBeWritten) {
    // A FIFO where the notes file should be: it is never read nor replaced, so every write of
    // the notes fails, the one made while quitting too.
    fs::create_directories(world().documents);
    const fs::path data = world().documents / "pellimo_data.json";
    ASSERT_EQ(::mkfifo(data.c_str(), 0600), 0);
    pellimo::e2e::ChildProcess app(pellimo::e2e::pellimo_command());
    // The page writes the notes, then the categories: once these are there, the notes' write
    // has failed.
    ASSERT_TRUE(
        wait_until([] { return fs::exists(world().documents / "pellimo_categories.json"); }, 60));

    app.signal(SIGTERM);
    // The window does not come back for a user who is logging out: the process ends, with the
    // failing status, and what could not be written is in the recovery folder.
    EXPECT_EQ(app.wait_exit(30), 1) << "still running after the quit signal";
    EXPECT_TRUE(fs::is_fifo(data));
    const auto recovered = files_in(world().data / "pellimo" / "recovery");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].filename().string().ends_with("-pellimo_data.json")) << recovered[0];
    EXPECT_EQ(read_file(recovered[0]).rfind("[{", 0), 0u) << read_file(recovered[0]);
}

TEST(Closing, APageWhoseProcessKeepsEndingEndsTheAppOnlyAfterSayingWhy) {
    using Answer = void (*)(GtkWindow * main, GtkButton * ok);
    const struct {
        const char* how;
        Answer answer;
    } cases[] = {
        {"the notice's button",
         [](GtkWindow*, GtkButton* ok) { g_signal_emit_by_name(ok, "clicked"); }},
        {"the window manager's close of the main window",
         [](GtkWindow* main, GtkButton*) { send_delete_window(main); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        AppSession app;
        ASSERT_NO_FATAL_FAILURE(start_ready(app, 60));
        GtkWindow* main = app.host().window();
        // Three times the host loads the page again; the fourth time it gives up.
        for (int end = 1; end <= 4; ++end) {
            SCOPED_TRACE(end);
            ASSERT_TRUE(wait_until([&] { return app.host().page_loaded(); }, 60));
            webkit_web_view_terminate_web_process(app.host().web_view());
            ASSERT_TRUE(wait_until(
                [&] { return !app.host().page_loaded() || !app.host().fatal_error().empty(); },
                30));
        }
        ASSERT_TRUE(wait_until([&] { return !notices(app).empty(); }, 10))
            << "gave up without a word";
        EXPECT_NE(app.host().fatal_error(), "");
        const auto shown = notices(app);
        ASSERT_EQ(shown.size(), 1u);
        std::string text;
        GtkButton* ok = nullptr;
        read_notice(GTK_WIDGET(shown[0]), text, ok);
        EXPECT_NE(text.find("网页进程"), std::string::npos) << text;
        EXPECT_NE(text.find("退出"), std::string::npos) << text;
        ASSERT_NE(ok, nullptr);
        // The application waits for the user.
        wait_until([] { return false; }, 0.5);
        EXPECT_TRUE(is_toplevel(main));

        c.answer(main, ok);
        EXPECT_TRUE(wait_until([&] { return !is_toplevel(main); }, 10))
            << "the application did not end";
        EXPECT_TRUE(notices(app).empty());
    }
}
