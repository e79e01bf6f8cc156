// The page's alert, confirm and prompt, shown as the application's own modal window: titled with
// the application's name, the page's message, Chinese buttons, Escape cancels. A confirm starts
// with the focus on 取消, which Enter and Space answer; a prompt's Enter accepts the field's text.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "gtk/gref.h"

namespace pellimo::gtk {

class ScriptDialog {
  public:
    // Shows the window for `dialog` over `parent` and holds the page's call until it is answered.
    ScriptDialog(GtkWindow* parent, WebKitScriptDialog* dialog);
    // Answers as cancelled when still open.
    ~ScriptDialog();
    ScriptDialog(const ScriptDialog&) = delete;
    ScriptDialog& operator=(const ScriptDialog&) = delete;

    // Answers the page and closes the window: confirm gets true, prompt the field's text.
    void accept();
    // Answers the page as a dismissed dialog (confirm false, prompt null) and closes the window.
    void cancel();

    bool open() const { return dialog_ != nullptr; }
    // The dialog's window while it is open, else null.
    GtkWindow* window() const { return window_.get(); }

  private:
    void finish(bool accepted);

    static void on_accept_clicked(GtkButton*, gpointer self);
    static void on_cancel_clicked(GtkButton*, gpointer self);
    static gboolean on_close_request(GtkWindow*, gpointer self);
    static gboolean on_escape(GtkWidget*, GVariant*, gpointer self);

    WebKitScriptDialog* dialog_ = nullptr;  // a reference of our own while open
    GRef<GtkWindow> window_;
    GtkEntry* entry_ = nullptr;  // the prompt's field, owned by the window
    SignalConnection close_request_;
};

}  // namespace pellimo::gtk
