// Printing the page: GTK's print dialog, shown without holding the main loop, and WebKit's print
// operation for what it chose. The page's print styles make the printout the open note alone;
// the dialog's "Print to File" writes it as a PDF.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <vector>

#include "gtk/gref.h"

namespace pellimo::gtk {

class Printing {
  public:
    Printing(WebKitWebView* view, GtkWindow* parent);
    // Closes an open dialog; printouts under way go on without us.
    ~Printing();
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

    // Opens the print dialog over the window, with the choices of the last printout of this run;
    // a dialog that is open already is brought forward.
    void open_dialog();
    // Closes an open dialog as cancelled.
    void cancel();
    // The dialog while it is open, else null.
    GtkPrintUnixDialog* dialog() const { return dialog_; }

  private:
    void print(GtkPrintSettings* settings, GtkPageSetup* page_setup);
    void forget(WebKitPrintOperation* operation);

    static void on_response(GtkDialog*, int response, gpointer self);
    static void on_finished(WebKitPrintOperation*, gpointer self);
    static void on_failed(WebKitPrintOperation*, GError*, gpointer self);

    WebKitWebView* view_;
    GtkWindow* parent_;
    GtkPrintUnixDialog* dialog_ = nullptr;  // owned by GTK's list of toplevels while open
    GRef<GtkPrintSettings> settings_;       // the last printout's, kept for the next dialog
    GRef<GtkPageSetup> page_setup_;
    std::vector<GRef<WebKitPrintOperation>> under_way_;
};

}  // namespace pellimo::gtk
