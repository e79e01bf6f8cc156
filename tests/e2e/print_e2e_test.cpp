// Printing in the real window: the page's print button asks the host, the host opens GTK's print
// dialog, and the dialog's "Print to File" writes a PDF, which pdftotext reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gtk/printing.h"
#include "harness.h"
#include "input.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::press;
using pellimo::e2e::settle;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

// The name of GTK's "Print to File" printer (translated with the locale): the file backend's
// one virtual printer.
std::string file_printer_name() {
    std::string name;
    gtk_enumerate_printers(
        [](GtkPrinter* printer, gpointer data) -> gboolean {
            if (!gtk_printer_is_virtual(printer)) {
                return FALSE;
            }
            *static_cast<std::string*>(data) = gtk_printer_get_name(printer);
            return TRUE;
        },
        &name, nullptr, TRUE);
    return name;
}

// A program's standard output, or nullopt when it could not run or failed.
std::optional<std::string> output_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    char* out = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, nullptr)) {
        return std::nullopt;
    }
    std::string text = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) {
        return std::nullopt;
    }
    return text;
}

// Chooses "Print to File" into `pdf` in the open dialog and prints.
void print_to_file(GtkPrintUnixDialog* dialog, const fs::path& pdf) {
    const std::string printer = file_printer_name();
    ASSERT_FALSE(printer.empty()) << "GTK has no Print to File printer";
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, printer.c_str());
    char* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_unix_dialog_set_settings(dialog, settings);
    g_object_unref(settings);
    // The dialog finds its printers as they come; the one named is chosen once it is there.
    ASSERT_TRUE(wait_until(
        [&] {
            GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(dialog);
            return chosen && printer == gtk_printer_get_name(chosen);
        },
        20));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

// A note to print, its picture drawn on a canvas, and another note that shows only in the list.
constexpr const char* kNotes = R"JS(
  const title = document.getElementById('titleInput');
  const body = document.getElementById('contentEditor');
  const named = (name) => {
    document.getElementById('newFileBtn').click();
    title.value = name;
    title.dispatchEvent(new Event('input', { bubbles: true }));
  };
  named('Zebra listed only');
  named('Quarterly walrus figures');
  const canvas = document.createElement('canvas');
  canvas.width = 120;
  canvas.height = 80;
  const g = canvas.getContext('2d');
  g.fillStyle = '#c03';
  g.fillRect(0, 0, 120, 80);
  body.innerHTML = '<p>Body text of the lemur report.</p>' +
    '<table><tbody><tr><td>Cell okapi</td><td>42</td></tr></tbody></table>' +
    '<p><img src="' + canvas.toDataURL('image/png') + '" width="120" height="80"></p>';
  body.dispatchEvent(new InputEvent('input', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 100));
  return [...document.querySelectorAll('#fileList .file-name')].map((e) => e.textContent);
)JS";

}  // namespace

TEST(Print, ThePrintButtonPrintsTheOpenNoteAloneThroughTheDialog) {
    AppSession app;
    start_ready(app);
    pellimo::gtk::Printing* printing = app.host().printing();
    ASSERT_NE(printing, nullptr);

    // With no note open, neither the button nor Ctrl+P opens anything.
    ASSERT_TRUE(app.run("document.getElementById('printToolBtn').click(); return 1;").ok);
    press("ctrl+p");
    settle(500);
    EXPECT_EQ(printing->dialog(), nullptr);

    auto listed = app.run(kNotes);
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_NE(listed.json.find("Zebra listed only"), std::string::npos) << listed.json;

    ASSERT_TRUE(app.run("document.getElementById('printToolBtn').click(); return 1;").ok);
    ASSERT_TRUE(wait_until([&] { return printing->dialog() != nullptr; }, 10));
    const fs::path pdf = world().root / "printed.pdf";
    print_to_file(printing->dialog(), pdf);
    EXPECT_EQ(printing->dialog(), nullptr);

    std::optional<std::string> text;
    ASSERT_TRUE(wait_until(
        [&] {
            text = fs::exists(pdf) ? output_of({"pdftotext", "-layout", pdf.string(), "-"})
                                   : std::nullopt;
            return text && text->find("lemur") != std::string::npos;
        },
        30))
        << "no readable PDF at " << pdf;
    for (const char* want :
         {"Quarterly walrus figures", "Body text of the lemur report.", "Cell okapi"}) {
        EXPECT_NE(text->find(want), std::string::npos) << "missing " << want << " in\n" << *text;
    }
    // Nothing of the sidebar, the bars or the empty state.
    for (const char* unwanted : {"Zebra", "共", "搜索", "未选择记事", "Pellimo"}) {
        EXPECT_EQ(text->find(unwanted), std::string::npos) << "printed " << unwanted << " in\n"
                                                           << *text;
    }
    // The picture is printed: one image in the PDF.
    const auto images = output_of({"pdfimages", "-list", pdf.string()});
    ASSERT_TRUE(images);
    EXPECT_NE(images->find(" image "), std::string::npos) << *images;

    // Ctrl+P in the note opens the dialog again, with the printer of the last printout.
    ASSERT_TRUE(app.run("document.getElementById('contentEditor').focus(); return 1;").ok);
    press("ctrl+p");
    ASSERT_TRUE(wait_until([&] { return printing->dialog() != nullptr; }, 10));
    GtkPrintSettings* again = gtk_print_unix_dialog_get_settings(printing->dialog());
    EXPECT_STREQ(gtk_print_settings_get_printer(again), file_printer_name().c_str());
    g_object_unref(again);
    printing->cancel();
    EXPECT_EQ(printing->dialog(), nullptr);
}

TEST(Print, ClosingTheWindowWithThePrintDialogOpenClosesTheDialogAndKeepsTheNote) {
    AppSession app;
    start_ready(app);
    ASSERT_TRUE(app.run(R"JS(
      document.getElementById('newFileBtn').click();
      const title = document.getElementById('titleInput');
      title.value = 'Printed while closing';
      title.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('printToolBtn').click();
      return 1;
    )JS")
                    .ok);
    ASSERT_TRUE(wait_until([&] { return app.host().printing()->dialog() != nullptr; }, 10));
    // The dialog prints nothing and goes with the window; the note was saved on the way out.
    app.close();
    EXPECT_EQ(app.host().printing()->dialog(), nullptr);
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        EXPECT_FALSE(GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_widget_get_visible(window))
            << "a print dialog outlived the window";
        g_object_unref(window);
    }
    EXPECT_NE(pellimo::e2e::read_file(world().documents / "pellimo_data.json")
                  .find("Printed while closing"),
              std::string::npos);
}
