// The text menu and the spell checker in the real window: a real right click (through the X
// server) makes WebKit build its menu for what is under the pointer, the host cuts it down, and
// the menu shown is read back from the view's popover.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtk/text_menu.h"
#include "harness.h"
#include "input.h"

using pellimo::e2e::AppSession;
using pellimo::e2e::click;
using pellimo::e2e::press;
using pellimo::e2e::settle;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;

namespace {

// Whether the view was asked for its menu since the last right click, and the actions of the
// menu the host let through (the test's handler runs after the host's, and only when the host's
// let the menu show).
bool g_asked = false;
std::vector<WebKitContextMenuAction> g_kept;

gboolean on_menu_asked(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    g_asked = true;
    return TRUE;  // stays installed
}

gboolean on_menu_let_through(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                             gpointer) {
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (!webkit_context_menu_item_is_separator(item)) {
            g_kept.push_back(webkit_context_menu_item_get_stock_action(item));
        }
    }
    return FALSE;  // the engine shows it
}

void collect_labels(GMenuModel* model, std::vector<std::string>& out) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            out.emplace_back(label);
            g_free(label);
        }
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                collect_labels(inner, out);
                g_object_unref(inner);
            }
        }
    }
}

// The menu the view shows, or null.
GtkPopoverMenu* shown_menu(GtkWidget* view) {
    for (GtkWidget* c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_POPOVER_MENU(c) && gtk_widget_get_visible(c)) {
            return GTK_POPOVER_MENU(c);
        }
    }
    return nullptr;
}

bool has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

struct Menu {
    std::vector<WebKitContextMenuAction> actions;  // what the host kept
    std::vector<std::string> labels;               // what the view shows
};

// Right-clicks the point the script returns ([x, y] in the page) and reads the menu.
Menu right_click(AppSession& app, const std::string& point_script) {
    auto r = app.run(point_script);
    EXPECT_TRUE(r.ok) << r.error;
    double x = 0, y = 0;
    EXPECT_EQ(sscanf(r.json.c_str(), "[%lf,%lf]", &x, &y), 2) << r.json;
    g_asked = false;
    g_kept.clear();
    GtkWidget* view = GTK_WIDGET(app.host().web_view());
    click(view, x, y, 3);
    Menu menu;
    EXPECT_TRUE(wait_until([] { return g_asked; }, 10)) << "the view was not asked for a menu";
    menu.actions = g_kept;
    if (!menu.actions.empty()) {
        wait_until([&] { return shown_menu(view) != nullptr; }, 5);
    } else {
        settle(300);
    }
    if (GtkPopoverMenu* shown = shown_menu(view)) {
        collect_labels(gtk_popover_menu_get_menu_model(shown), menu.labels);
        gtk_popover_popdown(GTK_POPOVER(shown));
        wait_until([&] { return shown_menu(view) == nullptr; }, 5);
        settle(100);
    }
    return menu;
}

// The middle of the first occurrence of `word` in the body.
std::string word_in_body(const std::string& word) {
    return "const word = '" + word + R"JS(';
      const body = document.getElementById('contentEditor');
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes(word)) {}
      const range = document.createRange();
      range.setStart(node, node.data.indexOf(word));
      range.setEnd(node, node.data.indexOf(word) + word.length);
      const r = range.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    )JS";
}

constexpr const char* kOpenNote = R"JS(
  document.getElementById('newFileBtn').click();
  const title = document.getElementById('titleInput');
  title.value = 'wrold';
  title.dispatchEvent(new Event('input', { bubbles: true }));
  const body = document.getElementById('contentEditor');
  body.innerHTML = '<p>The teh cat and 你好世界 here.</p>';
  body.dispatchEvent(new InputEvent('input', { bubbles: true }));
  return 1;
)JS";

const std::vector<WebKitContextMenuAction> kEditing = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};

bool contains(const std::vector<WebKitContextMenuAction>& actions, WebKitContextMenuAction a) {
    return std::find(actions.begin(), actions.end(), a) != actions.end();
}

}  // namespace

TEST(TextMenu, OffersEditingAndSpellingOnlyWithTheInterfacesLabels) {
    AppSession app;
    start_ready(app);
    const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(signal, 0, on_menu_asked, nullptr, nullptr);
    g_signal_connect(app.host().web_view(), "context-menu", G_CALLBACK(on_menu_let_through),
                     nullptr);
    ASSERT_TRUE(app.run(kOpenNote).ok);
    settle(300);

    struct Case {
        const char* name;
        std::string point;
        bool misspelled;    // suggestions and 添加到词典 offered
        const char* guess;  // one suggestion expected among them
    } cases[] = {
        {"a misspelled word in the body", word_in_body("teh"), true, "the"},
        {"a Chinese word in the body", word_in_body("你好世界"), false, nullptr},
        {"a correct word in the body", word_in_body("cat"), false, nullptr},
        {"a misspelled title", R"JS(
           const r = document.getElementById('titleInput').getBoundingClientRect();
           const pad = parseFloat(getComputedStyle(document.getElementById('titleInput')).paddingLeft);
           return [r.left + pad + 8, r.top + r.height / 2];
         )JS",
         true, "world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Menu menu = right_click(app, c.point);
        for (auto a : kEditing) {
            EXPECT_TRUE(contains(menu.actions, a)) << "missing action " << a;
        }
        for (auto a : menu.actions) {
            EXPECT_TRUE(contains(kEditing, a) || a == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS ||
                        a == WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND ||
                        a == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING)
                << "unexpected action " << a;
        }
        EXPECT_EQ(contains(menu.actions, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING), c.misspelled);
        EXPECT_EQ(contains(menu.actions, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS), c.misspelled);
        for (const char* label : {"剪切", "复制", "粘贴", "全选"}) {
            EXPECT_TRUE(has(menu.labels, label)) << "missing label " << label;
        }
        EXPECT_EQ(has(menu.labels, "添加到词典"), c.misspelled);
        if (c.guess) {
            EXPECT_TRUE(has(menu.labels, c.guess)) << "no suggestion " << c.guess;
        }
    }

    // Text that is no field: the engine offers only Back, Forward and Reload, and nothing shows.
    const Menu none = right_click(app, R"JS(
      const r = document.getElementById('wordCount').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    )JS");
    EXPECT_TRUE(none.actions.empty());
    EXPECT_TRUE(none.labels.empty());

    g_signal_remove_emission_hook(signal, hook);
}

TEST(TextMenu, SpellingLanguagesAreTheUsersThenEnglish) {
    struct Case {
        std::vector<const char*> names;
        std::vector<std::string> want;
    } cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C.UTF-8", "C"}, {"de_DE", "de", "en_US"}},
        {{"zh_CN.UTF-8@pinyin", "zh_CN", "zh", "C"}, {"zh_CN", "zh", "en_US"}},
        {{"en_US.UTF-8", "en_US", "en", "C"}, {"en_US", "en"}},
        {{"C.UTF-8", "C", "POSIX"}, {"en_US"}},
    };
    for (auto& c : cases) {
        c.names.push_back(nullptr);
        EXPECT_EQ(pellimo::gtk::spelling_languages(c.names.data()), c.want);
    }
}
