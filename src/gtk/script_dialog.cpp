#include "gtk/script_dialog.h"

#include <utility>

#include "core/app_identity.h"

namespace pellimo::gtk {

namespace {

constexpr const char* kAcceptLabel = "确定";
constexpr const char* kCancelLabel = "取消";

}  // namespace

ScriptDialog::ScriptDialog(GtkWindow* parent, WebKitScriptDialog* dialog)
    : dialog_(webkit_script_dialog_ref(dialog)) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);

    window_ = GRef<GtkWindow>::ref(GTK_WINDOW(gtk_window_new()));
    GtkWindow* w = window_.get();
    gtk_window_set_title(w, core::kWindowTitle);
    gtk_window_set_transient_for(w, parent);
    gtk_window_set_modal(w, TRUE);
    gtk_window_set_destroy_with_parent(w, TRUE);
    gtk_window_set_resizable(w, FALSE);
    gtk_widget_add_css_class(GTK_WIDGET(w), "pellimo-dialog");

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 20);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 20);
    gtk_widget_set_margin_end(box, 20);
    gtk_window_set_child(w, box);

    GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(dialog));
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 40);
    gtk_label_set_width_chars(GTK_LABEL(message), 24);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_box_append(GTK_BOX(box), message);

    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry_ = GTK_ENTRY(gtk_entry_new());
        const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_editable_set_text(GTK_EDITABLE(entry_), initial ? initial : "");
        // Enter in the field accepts, like Enter anywhere else in the dialog.
        gtk_entry_set_activates_default(entry_, TRUE);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(entry_));
    }

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    gtk_widget_set_margin_top(buttons, 8);
    gtk_box_append(GTK_BOX(box), buttons);
    GtkWidget* cancel = nullptr;
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
        cancel = gtk_button_new_with_label(kCancelLabel);
        g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel_clicked), this);
        gtk_box_append(GTK_BOX(buttons), cancel);
    }
    GtkWidget* accept = gtk_button_new_with_label(kAcceptLabel);
    gtk_widget_add_css_class(accept, "suggested-action");
    g_signal_connect(accept, "clicked", G_CALLBACK(on_accept_clicked), this);
    gtk_box_append(GTK_BOX(buttons), accept);
    // The page asks a confirm before a step that destroys something (emptying a note, deleting
    // for good), so a stray Enter or Space there must answer no: the cancel button is the
    // default and has the focus, and accepting takes a click or Tab first. A prompt's Enter
    // accepts the typed name; an alert has only the one answer.
    const bool confirm =
        type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    GtkWidget* default_button = confirm ? cancel : accept;
    gtk_window_set_default_widget(w, default_button);

    // Escape answers like the cancel button (an alert has only the one answer).
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                         gtk_callback_action_new(on_escape, this, nullptr)));
    gtk_widget_add_controller(GTK_WIDGET(w), keys);
    // The window's close button counts as cancel.
    close_request_ = SignalConnection(w, "close-request", G_CALLBACK(on_close_request), this);

    gtk_window_present(w);
    // The prompt's field passes Enter on to the default button; otherwise the default button
    // itself has the focus.
    gtk_widget_grab_focus(entry_ ? GTK_WIDGET(entry_) : default_button);
}

ScriptDialog::~ScriptDialog() {
    // Without an answer the page's script would stay blocked; after an earlier answer this does
    // nothing.
    cancel();
}

void ScriptDialog::accept() {
    finish(true);
}

void ScriptDialog::cancel() {
    finish(false);
}

void ScriptDialog::finish(bool accepted) {
    if (!dialog_) {
        return;
    }
    // Cleared before anything else, so a call that arrives while the window is being torn down, or
    // the destructor's later one, returns at the check above.
    WebKitScriptDialog* dialog = std::exchange(dialog_, nullptr);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Not setting a text answers null, as a dismissed prompt does.
            if (accepted) {
                // The field is read here because the window that owns it is destroyed further
                // down.
                webkit_script_dialog_prompt_set_text(dialog,
                                                     gtk_editable_get_text(GTK_EDITABLE(entry_)));
            }
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    // Closing lets the page's script go on, so the answer has to be set before it. The unref then
    // matches the constructor's reference.
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);

    close_request_.disconnect();
    entry_ = nullptr;
    // Moved into a local first, so window() already gives null while GTK runs its teardown, and
    // the window lives until that call returns.
    if (GRef<GtkWindow> window = std::move(window_)) {
        gtk_window_destroy(window.get());
    }
}

void ScriptDialog::on_accept_clicked(GtkButton*, gpointer self) {
    static_cast<ScriptDialog*>(self)->accept();
}

void ScriptDialog::on_cancel_clicked(GtkButton*, gpointer self) {
    static_cast<ScriptDialog*>(self)->cancel();
}

// Returning TRUE stops GTK's default handler, which would destroy the window itself.
gboolean ScriptDialog::on_close_request(GtkWindow*, gpointer self) {
    static_cast<ScriptDialog*>(self)->cancel();
    return TRUE;  // finish() destroyed the window already
}

gboolean ScriptDialog::on_escape(GtkWidget*, GVariant*, gpointer self) {
    static_cast<ScriptDialog*>(self)->cancel();
    // TRUE marks the key as handled, so it goes no further.
    return TRUE;
}

}  // namespace pellimo::gtk
