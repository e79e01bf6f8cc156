// The tooltips of the page's controls in the real window: a real pointer (through the X server)
// rests on a control, WebKit hands its `title` to GTK's tooltip, and the tooltip's label is read
// back from the window: how many lines its text takes and how wide it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "gtk/tooltips.h"
#include "harness.h"
#include "input.h"

using pellimo::e2e::AppSession;
using pellimo::e2e::point_at;
using pellimo::e2e::settle;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;

namespace {

GtkLabel* first_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
        return GTK_LABEL(widget);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkLabel* label = first_label(c)) {
            return label;
        }
    }
    return nullptr;
}

// The label of the tooltip the window shows, or null.
GtkLabel* shown_tooltip(GtkWidget* window) {
    for (GtkWidget* c = gtk_widget_get_first_child(window); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_NATIVE(c) && g_str_equal(gtk_widget_get_css_name(c), "tooltip") &&
            gtk_widget_get_mapped(c)) {
            return first_label(c);
        }
    }
    return nullptr;
}

struct Shown {
    std::string text;
    int lines = 0;
    int width = 0;       // the label's, in pixels
    int text_width = 0;  // of its text on one line
    int char_width = 0;  // the font's average character, in pixels
};

// Rests the pointer on the middle of the element with this id and reads the tooltip shown.
Shown hover(AppSession& app, const std::string& id, const std::string& want) {
    auto r = app.run("const r = document.getElementById('" + id + R"JS(').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    )JS");
    EXPECT_TRUE(r.ok) << r.error;
    double x = 0, y = 0;
    EXPECT_EQ(sscanf(r.json.c_str(), "[%lf,%lf]", &x, &y), 2) << r.json;
    GtkWidget* view = GTK_WIDGET(app.host().web_view());
    GtkWidget* window = GTK_WIDGET(app.host().window());
    // Moved onto it, then a little within it, as a hand does.
    point_at(view, x - 2, y - 2);
    settle(50);
    point_at(view, x, y);
    Shown shown;
    const bool up = wait_until(
        [&] {
            GtkLabel* label = shown_tooltip(window);
            return label && want == gtk_label_get_text(label);
        },
        10);
    EXPECT_TRUE(up) << "no tooltip \"" << want << "\" showed";
    if (!up) {
        return shown;
    }
    // Drawn once at its size.
    settle(200);
    GtkLabel* label = shown_tooltip(window);
    if (!label) {
        ADD_FAILURE() << "the tooltip went";
        return shown;
    }
    PangoLayout* layout = gtk_label_get_layout(label);
    shown.text = gtk_label_get_text(label);
    shown.lines = pango_layout_get_line_count(layout);
    shown.width = gtk_widget_get_width(GTK_WIDGET(label));
    PangoLayout* one_line = pango_layout_copy(layout);
    pango_layout_set_width(one_line, -1);
    pango_layout_get_pixel_size(one_line, &shown.text_width, nullptr);
    g_object_unref(one_line);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(pango_layout_get_context(layout), nullptr, nullptr);
    shown.char_width =
        PANGO_PIXELS_CEIL(std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                   pango_font_metrics_get_approximate_digit_width(metrics)));
    pango_font_metrics_unref(metrics);
    return shown;
}

}  // namespace

TEST(Tooltips, ShortChineseTooltipsStayOnOneLineAndLongOnesWrapAtALine) {
    AppSession app;
    start_ready(app);
    auto opened = app.run("document.getElementById('newFileBtn').click(); return true;");
    ASSERT_TRUE(opened.ok) << opened.error;

    struct Case {
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        {"fontToolBtn", "字体"},      {"insertToolBtn", "插入图片"},
        {"trashBtn", "清空当前内容"}, {"searchToolBtn", "查找 / 替换"},
        {"newFileBtn", "新建记事"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Shown shown = hover(app, c.id, c.text);
        EXPECT_EQ(shown.lines, 1) << "\"" << shown.text << "\" in a label " << shown.width
                                  << " px wide";
        EXPECT_GE(shown.width, shown.text_width);
    }

    // A text longer than a line breaks into lines of at most the tooltip's line.
    std::string long_text;
    for (int i = 0; i < 8; ++i) {
        long_text += "这是一段很长的说明文字，";
    }
    auto titled =
        app.run("document.getElementById('wordCount').title = '" + long_text + "'; return true;");
    ASSERT_TRUE(titled.ok) << titled.error;
    const Shown shown = hover(app, "wordCount", long_text);
    EXPECT_GE(shown.lines, 2);
    EXPECT_LE(shown.width, pellimo::gtk::kTooltipLineChars * shown.char_width);
    // Lines are full: no more of them than the text needs at that width, and one to spare.
    EXPECT_LE(shown.lines, shown.text_width / std::max(shown.width, 1) + 2);
}
