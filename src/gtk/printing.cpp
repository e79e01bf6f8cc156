/*
 * Takes a print request from a non-blocking dialog to a WebKit print operation. A response of OK
 * stores the chosen settings and page setup, which prefill the next dialog, and starts an
 * operation with them; any response closes the dialog. Each operation stays in under_way_ until it
 * reports that it finished, so several printouts can overlap.
 */
#include "gtk/printing.h"

#include <algorithm>
#include <utility>

namespace pellimo::gtk {

// Neither pointer is referenced here, so the view and the window must outlive their use by this
// object.
Printing::Printing(WebKitWebView* view, GtkWindow* parent) : view_(view), parent_(parent) {}

Printing::~Printing() {
    cancel();
    // The signal handlers hold a bare `this`, so an operation that outlives this object must not
    // call back into it.
    for (auto& operation : under_way_) {
        g_signal_handlers_disconnect_by_data(operation.get(), this);
    }
}

void Printing::open_dialog() {
    if (dialog_) {
        gtk_window_present(GTK_WINDOW(dialog_));
        return;
    }
    dialog_ = GTK_PRINT_UNIX_DIALOG(gtk_print_unix_dialog_new("打印", parent_));
    gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
    // What WebKit's own print operation lays out itself; the rest is the printer's.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog_, static_cast<GtkPrintCapabilities>(
                     GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                     GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                     GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                     GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(dialog_, TRUE);
    if (settings_) {
        gtk_print_unix_dialog_set_settings(dialog_, settings_.get());
    }
    if (page_setup_) {
        gtk_print_unix_dialog_set_page_setup(dialog_, page_setup_.get());
    }
    g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
    gtk_window_present(GTK_WINDOW(dialog_));
}

void Printing::cancel() {
    // Clearing dialog_ before the destroy makes a repeated or nested call do nothing and lets
    // open_dialog() build a new dialog.
    if (GtkPrintUnixDialog* dialog = std::exchange(dialog_, nullptr)) {
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_window_destroy(GTK_WINDOW(dialog));
    }
}

void Printing::on_response(GtkDialog* dialog, int response, gpointer self) {
    auto* p = static_cast<Printing*>(self);
    if (response == GTK_RESPONSE_OK) {
        // The settings name the printer chosen ("Print to File" among them, with its file).
        auto settings = GRef<GtkPrintSettings>::adopt(
            gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog)));
        // Unlike the settings, the page setup still belongs to the dialog, so keeping it past
        // cancel() takes a reference of our own.
        GtkPageSetup* page_setup =
            gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog));
        p->settings_ = settings;
        p->page_setup_ = GRef<GtkPageSetup>::ref(page_setup);
        p->print(settings.get(), page_setup);
    }
    p->cancel();
}

void Printing::print(GtkPrintSettings* settings, GtkPageSetup* page_setup) {
    auto operation = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
    webkit_print_operation_set_print_settings(operation.get(), settings);
    if (page_setup) {
        webkit_print_operation_set_page_setup(operation.get(), page_setup);
    }
    g_signal_connect(operation.get(), "finished", G_CALLBACK(on_finished), this);
    g_signal_connect(operation.get(), "failed", G_CALLBACK(on_failed), this);
    // Listed before printing starts, so that forget() finds the entry however early "finished"
    // arrives.
    under_way_.push_back(operation);
    webkit_print_operation_print(operation.get());
}

void Printing::forget(WebKitPrintOperation* operation) {
    g_signal_handlers_disconnect_by_data(operation, this);
    // Matches by pointer: with two printouts under way, the one that ends leaves the other listed.
    std::erase_if(under_way_, [operation](const auto& o) { return o.get() == operation; });
}

void Printing::on_finished(WebKitPrintOperation* operation, gpointer self) {
    static_cast<Printing*>(self)->forget(operation);
}

void Printing::on_failed(WebKitPrintOperation*, GError* error, gpointer) {
    // "finished" follows.
    g_warning("printing failed: %s", error ? error->message : "unknown error");
}

}  // namespace pellimo::gtk
