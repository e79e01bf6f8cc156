// The window as a desktop sees it: its id and class against the desktop entry that the install
// puts beside it, the size it keeps across runs, the title that follows the open note, and the
// application's own dialogs for the page's alert, confirm and prompt, answered from the keyboard.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/app_identity.h"
#include "gtk/script_dialog.h"
#include "gtk/window_state.h"
#include "harness.h"

// Last: Xlib's macros (None, Status, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::ScriptResult;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;
using pellimo::gtk::WindowState;

namespace {

using Size = std::pair<int, int>;

// The keys of a desktop entry file.
std::map<std::string, std::string> desktop_entry(const fs::path& file) {
    // Section headers are dropped, not tracked, so keys of every section share one map and a later
    // duplicate replaces an earlier value. A file that cannot be opened gives an empty map, which
    // the caller has to check.
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Only the first equals sign splits, so "Exec=a b=c" gives the key "Exec" and the value "a
        // b=c". An empty line has no equals sign and fails the first test, which keeps line[0]
        // within the text.
        if (eq != std::string::npos && line[0] != '[' && line[0] != '#') {
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

// Returns the connection GDK itself uses and still owns, so callers must not close it. It works
// only when GTK runs on its X11 backend.
Display* x_display(GtkWindow* window) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

// The window must already be realized: before that it has no surface and so no X id.
Window x_window(GtkWindow* window) {
    return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

// The size the window goes back to when it is not maximised. GTK keeps it up to date as the window
// is resized but leaves it alone while maximised, so it can differ from shown_size.
Size default_size(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    return {width, height};
}

// The size from the last layout, which is zero before the first one. It lags behind a resize
// request, so tests poll it instead of reading it once.
Size shown_size(GtkWindow* window) {
    return {gtk_widget_get_width(GTK_WIDGET(window)), gtk_widget_get_height(GTK_WIDGET(window))};
}

fs::path state_file() {
    return world().home / ".local" / "state" / "pellimo" / "window.ini";
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the caller starts the application. Any earlier file is replaced, and binary mode
    // keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives `window` the keyboard focus, as a window manager does for a new window, and presses and
// releases `key` through the X server's test extension, so GTK receives it like a typed key.
void press_key(GtkWindow* window, KeySym key) {
    Display* display = x_display(window);
    // Test-extension keys go to whichever window has the focus, so this has to come before them. X
    // rejects the request for a window that is not viewable, so callers first wait until the
    // dialog is mapped.
    XSetInputFocus(display, x_window(window), RevertToParent, CurrentTime);
    // The extension takes physical keys, not symbols, and no modifier is held here, so this suits
    // keys that need no Shift, such as Return, Tab, Escape and space.
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Sends the buffered requests but does not wait for their effect. GTK sees the key only when
    // the main loop next runs, so the caller must poll for the result.
    XFlush(display);
}

// Appends the descendants depth first, each parent before its children and siblings in their
// order, without the starting widget. look_at relies on this order to list the buttons as the
// dialog arranges them.
void collect_widgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        out.push_back(c);
        collect_widgets(c, out);
    }
}

// What a dialog shows: its message, its field's text (if it has one) and its buttons in order.
struct DialogView {
    std::string message;
    bool has_entry = false;
    std::string entry_text;
    std::vector<std::string> buttons;
    // This pointer and the button pointers below are borrowed from the dialog and must not be used
    // once it has closed.
    GtkEntry* entry = nullptr;
    // Runs parallel to the labels in buttons: the same index means the same button. With two
    // buttons, front() is 取消 and back() is 确定.
    std::vector<GtkButton*> button_widgets;
};

// Reads the real widget tree, so the test checks what is displayed and not what the host was asked
// to show. The first non-empty label outside a button becomes the message; a button's own caption
// is skipped because its parent is the button.
DialogView look_at(GtkWindow* dialog) {
    DialogView view;
    std::vector<GtkWidget*> widgets;
    collect_widgets(GTK_WIDGET(dialog), widgets);
    for (GtkWidget* w : widgets) {
        if (GTK_IS_BUTTON(w)) {
            view.buttons.push_back(gtk_button_get_label(GTK_BUTTON(w)));
            view.button_widgets.push_back(GTK_BUTTON(w));
        } else if (GTK_IS_ENTRY(w)) {
            view.has_entry = true;
            view.entry = GTK_ENTRY(w);
            view.entry_text = gtk_editable_get_text(GTK_EDITABLE(w));
        } else if (GTK_IS_LABEL(w) && !GTK_IS_BUTTON(gtk_widget_get_parent(w)) &&
                   view.message.empty()) {
            view.message = gtk_label_get_text(GTK_LABEL(w));
        }
    }
    return view;
}

}  // namespace

TEST(Desktop, WindowMatchesTheDesktopEntry) {
    const fs::path desktop_file = PELLIMO_DESKTOP_FILE;
    auto entry = desktop_entry(desktop_file);
    ASSERT_FALSE(entry.empty()) << desktop_file;
    AppSession app;
    app.start();
    GtkWindow* window = app.host().window();

    const char* app_id =
        g_application_get_application_id(G_APPLICATION(gtk_window_get_application(window)));
    ASSERT_NE(app_id, nullptr);
    EXPECT_EQ(desktop_file.filename().string(), std::string(app_id) + ".desktop");
    EXPECT_EQ(entry["Icon"], app_id);
    EXPECT_STREQ(gtk_window_get_icon_name(window), app_id);

    // What a dock on X11 compares StartupWMClass with: this test binary is not called pellimo,
    // so the class comes from the host, not from the executable's name.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x_display(window), x_window(window), &hint));
    // XGetClassHint allocates both strings for the caller, so they are copied here before being
    // freed.
    const std::string res_name = hint.res_name, res_class = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(res_class, entry["StartupWMClass"]);
    EXPECT_EQ(res_name, entry["StartupWMClass"]);
    EXPECT_EQ(entry["Exec"], pellimo::core::kProgramName);
}

TEST(Desktop, WindowSizeAndMaximisedStateSurviveARestart) {
    // The default size checked below is only a first-run size if no earlier state exists in this
    // home.
    ASSERT_FALSE(fs::exists(state_file()));
    AppSession app;
    app.start();
    GtkWindow* window = app.host().window();
    EXPECT_EQ(default_size(window), Size(1100, 740));

    // What a window manager does when the user drags the frame: the X window gets a new size.
    XResizeWindow(x_display(window), x_window(window), 900, 680);
    XFlush(x_display(window));
    // The new size reaches GTK as an event, so it must have been handled before the window closes;
    // otherwise the old size could be stored.
    ASSERT_TRUE(wait_until([&] { return shown_size(window) == Size(900, 680); }, 10))
        << shown_size(window).first << "x" << shown_size(window).second;
    app.close();
    auto stored = pellimo::gtk::load_window_state(state_file());
    ASSERT_TRUE(stored);
    EXPECT_EQ(Size(stored->width, stored->height), Size(900, 680));
    EXPECT_FALSE(stored->maximized);

    app.start();
    // Each start makes a new window, so the pointer from the run before must be fetched again.
    window = app.host().window();
    EXPECT_EQ(default_size(window), Size(900, 680));
    EXPECT_TRUE(wait_until([&] { return shown_size(window) == Size(900, 680); }, 10));
    EXPECT_FALSE(gtk_window_is_maximized(window));
    app.close();

    // Maximised last time: maximised again, and the size to return to is kept.
    ASSERT_TRUE(pellimo::gtk::save_window_state(state_file(), WindowState{900, 680, true}));
    app.start();
    window = app.host().window();
    EXPECT_TRUE(gtk_window_is_maximized(window));
    EXPECT_EQ(default_size(window), Size(900, 680));
    app.close();
    // The file must still hold 900 by 680 and not the larger maximised size, or the window would
    // have nothing smaller to return to in a later run.
    stored = pellimo::gtk::load_window_state(state_file());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->maximized);
    EXPECT_EQ(Size(stored->width, stored->height), Size(900, 680));
}

TEST(Desktop, ABrokenWindowStateFileGivesTheFirstRunSize) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a key file", std::string("\x01\xff\xfe garbage\n[window\nwidth=", 25)},
        {"not numbers", "[window]\nwidth=wide\nheight=700\nmaximized=true\n"},
        {"below the minimum", "[window]\nwidth=200\nheight=100\n"},
        {"beyond any screen", "[window]\nwidth=99999999999\nheight=700\n"},
        {"no height", "[window]\nwidth=900\n"},
    };
    AppSession app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the start, since the previous round's close left a valid file in the
        // same place.
        write_file(state_file(), c.text);
        ASSERT_NO_FATAL_FAILURE(app.start());
        GtkWindow* window = app.host().window();
        // A file is taken whole or not at all: "no height" has a usable width of 900, yet the
        // window must open at 1100 by 740 and not at 900 by 740.
        EXPECT_EQ(default_size(window), Size(1100, 740));
        // The same goes for the flag: "not numbers" says maximized=true, but its unreadable width
        // discards that too.
        EXPECT_FALSE(gtk_window_is_maximized(window));
        ASSERT_NO_FATAL_FAILURE(app.close());
        // Closing wrote a sound file over the broken one.
        auto stored = pellimo::gtk::load_window_state(state_file());
        ASSERT_TRUE(stored);
        EXPECT_EQ(Size(stored->width, stored->height), Size(1100, 740));
    }
}

TEST(Desktop, ScriptDialogsAreTheApplicationsOwnAndAnswerFromTheKeyboard) {
    using Answer = std::function<void(AppSession&, GtkWindow*, const DialogView&)>;
    // The outcome depends on what has the focus: on a confirm Enter presses the focused 取消 and
    // gives false, in a prompt it accepts the field's text, and on an alert it presses 确定.
    const Answer enter = [](AppSession&, GtkWindow* d, const DialogView&) {
        press_key(d, XK_Return);
    };
    const Answer escape = [](AppSession&, GtkWindow* d, const DialogView&) {
        press_key(d, XK_Escape);
    };
    const Answer space = [](AppSession&, GtkWindow* d, const DialogView&) {
        press_key(d, XK_space);
    };
    const Answer tab_then_enter = [](AppSession&, GtkWindow* d, const DialogView& v) {
        press_key(d, XK_Tab);
        // Tab takes effect only once the main loop has handled it. Without this wait, Return could
        // still land on 取消 and answer false.
        ASSERT_TRUE(wait_until(
            [&] { return gtk_window_get_focus(d) == GTK_WIDGET(v.button_widgets.back()); }, 10));
        press_key(d, XK_Return);
    };
    const Answer type_then_enter = [](AppSession&, GtkWindow* d, const DialogView& v) {
        // Set directly, because press_key can send only symbols that have a key of their own on
        // the keyboard layout. Return then goes through the real key path.
        gtk_editable_set_text(GTK_EDITABLE(v.entry), "读书笔记");
        press_key(d, XK_Return);
    };
    const Answer click_cancel = [](AppSession&, GtkWindow*, const DialogView& v) {
        g_signal_emit_by_name(v.button_widgets.front(), "clicked");
    };
    const Answer close_button = [](AppSession&, GtkWindow* d, const DialogView&) {
        // Asks the window to close as its frame's close button would, which for a confirm must
        // count as a no.
        gtk_window_close(d);
    };
    const Answer cancelled_by_host = [](AppSession& app, GtkWindow*, const DialogView&) {
        app.host().cancel_script_dialog();
    };
    const std::vector<std::string> two = {"取消", "确定"}, one = {"确定"};
    const struct {
        const char* name;
        std::string script;
        std::string message;
        bool has_entry;
        std::string initial;
        std::vector<std::string> buttons;
        std::string focused;  // the focused button's label, or "field"
        Answer answer;
        // The script's return value as JSON, so a returned string keeps its quotes while a
        // dismissed prompt is a bare null.
        std::string result;
    } cases[] = {
        // The page's confirms come before a step that destroys something: a stray key says no.
        {"confirm, Enter", "return confirm('确定要清空当前内容吗？')", "确定要清空当前内容吗？",
         false, "", two, "取消", enter, "false"},
        {"confirm, Space", "return confirm('确定要清空当前内容吗？')", "确定要清空当前内容吗？",
         false, "", two, "取消", space, "false"},
        {"confirm, Tab to 确定, Enter", "return confirm('确定要清空当前内容吗？')",
         "确定要清空当前内容吗？", false, "", two, "取消", tab_then_enter, "true"},
        {"confirm, Escape", "return confirm('彻底删除选中的 2 条记事？\\n此操作不可恢复。')",
         "彻底删除选中的 2 条记事？\n此操作不可恢复。", false, "", two, "取消", escape, "false"},
        {"confirm, cancel button", "return confirm('删除？')", "删除？", false, "", two, "取消",
         click_cancel, "false"},
        {"confirm, window closed", "return confirm('删除？')", "删除？", false, "", two, "取消",
         close_button, "false"},
        {"confirm, cancelled by the host", "return confirm('删除？')", "删除？", false, "", two,
         "取消", cancelled_by_host, "false"},
        {"prompt with a default, Enter", "return prompt('请输入分类名称', '工作')",
         "请输入分类名称", true, "工作", two, "field", enter, "\"工作\""},
        {"prompt, typed, Enter", "return prompt('请输入分类名称')", "请输入分类名称", true, "", two,
         "field", type_then_enter, "\"读书笔记\""},
        {"prompt, Escape", "return prompt('请输入分类名称', '工作')", "请输入分类名称", true,
         "工作", two, "field", escape, "null"},
        {"alert, Enter", "alert('已导出'); return 'after'", "已导出", false, "", one, "确定", enter,
         "\"after\""},
    };

    AppSession app;
    app.start();
    GtkWindow* main_window = app.host().window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Started without waiting for the result, since the script stays suspended in the dialog
        // until this test answers it.
        const auto pending = app.start_script(c.script);
        ASSERT_TRUE(wait_until([&] { return app.host().script_dialog() != nullptr; }, 10));
        GtkWindow* dialog = app.host().script_dialog()->window();
        ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }, 10));
        EXPECT_STREQ(gtk_window_get_title(dialog), "Pellimo");
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), main_window);
        const DialogView view = look_at(dialog);
        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.has_entry, c.has_entry);
        EXPECT_EQ(view.entry_text, c.initial);
        EXPECT_EQ(view.buttons, c.buttons);
        GtkWidget* focus = gtk_window_get_focus(dialog);
        std::string focused = "none";
        if (focus && GTK_IS_BUTTON(focus)) {
            // Focus in a GtkEntry rests on an inner text widget, so comparing with the entry alone
            // would miss it; the ancestor test below covers that.
            focused = gtk_button_get_label(GTK_BUTTON(focus));
        } else if (focus && view.entry && gtk_widget_is_ancestor(focus, GTK_WIDGET(view.entry))) {
            focused = "field";  // the entry's text widget inside it
        } else if (focus == GTK_WIDGET(view.entry)) {
            focused = "field";
        }
        EXPECT_EQ(focused, c.focused);
        // The page waits for the answer.
        wait_until([] { return false; }, 0.2);
        // Shows that the script is really blocked: a dialog that returned at once would already
        // have set this.
        EXPECT_FALSE(pending->done);

        c.answer(app, dialog, view);
        ASSERT_TRUE(wait_until([&] { return pending->done; }, 10));
        ASSERT_TRUE(pending->result.ok) << pending->result.error;
        EXPECT_EQ(pending->result.json, c.result);
        // Checked without a wait, so the host must have let go of the dialog by the time the
        // script ends. The next case also depends on it, as it takes any non-null dialog for its
        // own.
        EXPECT_EQ(app.host().script_dialog(), nullptr);
    }
}

TEST(Desktop, WindowTitleNamesTheOpenNote) {
    AppSession app;
    app.start();
    GtkWindow* window = app.host().window();
    // Copies the title afresh on each call, as the window's string changes while the test polls.
    auto title = [&] { return std::string(gtk_window_get_title(window)); };
    EXPECT_EQ(title(), "Pellimo");
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::wait_ready(app));
    // No note is open after start-up.
    EXPECT_EQ(title(), "Pellimo");

    auto r = app.run("document.getElementById('newFileBtn').click();");
    ASSERT_TRUE(r.ok) << r.error;
    // The page's title reaches the window some time after the script returns, so it is polled,
    // here and below.
    EXPECT_TRUE(wait_until([&] { return title() == "新记事 – Pellimo"; }, 10)) << title();

    // Assigning value from script fires no event, so the input event that typing would cause is
    // sent by hand; it bubbles so that listeners on parent elements hear it too.
    r = app.run(R"JS(
      const input = document.getElementById('titleInput');
      input.value = '购物清单';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    )JS");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(wait_until([&] { return title() == "购物清单 – Pellimo"; }, 10)) << title();

    // A page without a title of its own leaves the application's name.
    r = app.run("document.title = '';");
    ASSERT_TRUE(r.ok) << r.error;
    // The fallback is the bare name, without the dash that joins it to a note's title.
    EXPECT_TRUE(wait_until([&] { return title() == "Pellimo"; }, 10)) << title();
}
