#include "gtk/tooltips.h"

#include <cstring>

namespace pellimo::gtk {

namespace {

constexpr const char* kFittedKey = "pellimo-tooltip-fitted";

// GTK sets the limit whenever the tooltip's text changes; a limit under a line becomes a line,
// so the label takes the width its text needs (a label's natural width is its text's, capped
// at the limit). A label that does not wrap, or has no limit, is left as it is.
void widen(GtkLabel* label, GParamSpec*, gpointer) {
    const int limit = gtk_label_get_max_width_chars(label);
    if (gtk_label_get_wrap(label) && limit >= 0 && limit < kTooltipLineChars) {
        gtk_label_set_max_width_chars(label, kTooltipLineChars);
    }
}

void fit_labels(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && !g_object_get_data(G_OBJECT(widget), kFittedKey)) {
        g_object_set_data(G_OBJECT(widget), kFittedKey, GINT_TO_POINTER(1));
        // Both live as long as the label.
        g_signal_connect(widget, "notify::max-width-chars", G_CALLBACK(widen), nullptr);
        widen(GTK_LABEL(widget), nullptr, nullptr);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        fit_labels(c);
    }
}

// Runs before the web view's own handler, which sets the text: by then GTK's tooltip window is
// a child of the view's window (GTK makes it before it asks), and its labels follow every text
// set after this. Leaves the answer to the view.
gboolean on_query_tooltip(GtkWidget* view, int, int, gboolean, GtkTooltip*, gpointer) {
    GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(view));
    for (GtkWidget* c = root ? gtk_widget_get_first_child(root) : nullptr; c;
         c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_NATIVE(c) && std::strcmp(gtk_widget_get_css_name(c), "tooltip") == 0) {
            fit_labels(c);
        }
    }
    return FALSE;
}

}  // namespace

void fit_tooltips(WebKitWebView* view) {
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}  // namespace pellimo::gtk
