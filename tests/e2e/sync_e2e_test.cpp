// Other writers of the Documents folder, in the real window: another program replaces the notes
// file while the app runs (a temporary file renamed over it, as sync clients do). The folder's
// monitor tells the page, which merges per note; the app's own writes are never taken for such
// changes; nothing either side wrote is lost, also when the window is closed right after the
// other program's change, before the page has read it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtk/script_dialog.h"
#include "harness.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::kListNamesScript;
using pellimo::e2e::read_file;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// As a sync client writes: a temporary file beside the target, renamed over it.
void replace_outside(const fs::path& file, std::string_view bytes) {
    const fs::path temp = file.parent_path() / (".syncing-" + file.filename().string());
    spit(temp, bytes);
    fs::rename(temp, file);
}

std::string note(const std::string& id, const std::string& title) {
    return R"({"id":")" + id + R"(","name":")" + title + R"(","title":")" + title +
           R"(","content":"<p>)" + title + R"(</p>","updated":1,"category":"","trashed":false})";
}

// Counts the host's outside-change messages in the page.
constexpr const char* kCountOutside = R"JS(
  window.__outside = 0;
  pellimoHost.addEventListener('outsidechange', () => window.__outside++);
  return true;
)JS";

// Renames the first note of the list through its title field, as typing does.
std::string rename_first(const std::string& title) {
    return R"JS(
      document.querySelector('#fileList .file-item').click();
      const input = document.getElementById('titleInput');
      input.value = ')JS" +
           title + R"JS(';
      input.dispatchEvent(new InputEvent('input', { bubbles: true }));
      return true;)JS";
}

// How often `needle` occurs in `text`.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The first text field inside `widget` (a prompt's entry), or null.
GtkEditable* find_field(GtkWidget* widget) {
    if (GTK_IS_ENTRY(widget)) {
        return GTK_EDITABLE(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkEditable* found = find_field(child)) {
            return found;
        }
    }
    return nullptr;
}

// Adds a category the way the user does: the category menu's "add", its prompt answered in the
// host's dialog. Returns once the page has the answer.
void add_category(AppSession& app, const std::string& name) {
    const auto pending =
        app.start_script("document.getElementById('categoryDropdownAdd').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return app.host().script_dialog() != nullptr; }, 20));
    GtkEditable* field = find_field(GTK_WIDGET(app.host().script_dialog()->window()));
    ASSERT_NE(field, nullptr);
    gtk_editable_set_text(field, name.c_str());
    app.host().script_dialog()->accept();
    ASSERT_TRUE(wait_until([&] { return pending->done; }, 20));
    ASSERT_TRUE(pending->result.ok) << pending->result.error;
}

// One close right after another program changed a store file.
struct CloseAfterOutsideChange {
    const char* what;
    const char* file;      // the store file the other program replaces
    std::string outside;   // what it writes there
    const char* category;  // added by the user after that change (its write is refused), or null
    int notes;             // notes in the notes file at the end, the new one included
    std::vector<std::string> kept;  // texts the notes file holds at the end
    std::string categories;         // the category file at the end
};

// Names the case in the test's name.
void PrintTo(const CloseAfterOutsideChange& c, std::ostream* out) {
    *out << c.what;
}

class SyncClose : public testing::TestWithParam<CloseAfterOutsideChange> {};

}  // namespace

// The user makes a new note and closes the window at once, before the page has read what the
// other program wrote: the host refuses the page's write over it as changed outside, the page
// reads the files again, merges and writes the merged store, and the host waits for that write.
// The window never comes back, the app ends well, nothing goes to the recovery folder.
TEST_P(SyncClose, AStoreFileChangedOutsideJustBeforeClosingIsMergedAndTheWindowCloses) {
    const CloseAfterOutsideChange& c = GetParam();
    const fs::path data = world().documents / "pellimo_data.json";
    const fs::path cats = world().documents / "pellimo_categories.json";
    fs::create_directories(world().documents);
    spit(data, "[" + note("a", "甲") + "]");
    spit(cats, R"(["工作"])");
    AppSession app;
    start_ready(app, 60);
    GtkWindow* window = app.host().window();
    bool closing = false;
    int came_back = 0;
    struct Watch {
        bool* closing;
        int* came_back;
    } watch{&closing, &came_back};
    const gulong shown = g_signal_connect_swapped(
        window, "notify::visible", G_CALLBACK(+[](Watch* w, GParamSpec*, GObject* object) {
            if (*w->closing && gtk_widget_get_visible(GTK_WIDGET(object))) {
                ++*w->came_back;
            }
        }),
        &watch);

    replace_outside(world().documents / c.file, c.outside);
    if (c.category) {
        ASSERT_NO_FATAL_FAILURE(add_category(app, c.category));
    }
    // A click on "new note", and the window closed as soon as the host has refused the page's
    // write over the other program's change.
    app.start_script("document.getElementById('newFileBtn').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return !app.host().store().failed_writes().empty(); }, 20))
        << "the page's write was not refused";
    closing = true;
    gtk_window_close(window);
    ASSERT_TRUE(wait_until([&] { return app.host().finished() || came_back > 0; }, 100))
        << "the app did not end";
    EXPECT_EQ(came_back, 0) << "the window came back";
    if (!app.host().finished()) {
        g_signal_handler_disconnect(window, shown);
        app.close();
        FAIL() << "closed only at the second attempt";
    }
    EXPECT_EQ(app.host().exit_status(), 0);

    const std::string notes = read_file(data);
    EXPECT_EQ(count_of(notes, R"("id":")"), static_cast<size_t>(c.notes)) << notes;
    EXPECT_EQ(count_of(notes, R"("title":"")"), 1u) << "the new note: " << notes;
    for (const auto& text : c.kept) {
        EXPECT_NE(notes.find(text), std::string::npos) << text << " in " << notes;
    }
    EXPECT_EQ(read_file(cats), c.categories);
    const fs::path recovery = world().data / "pellimo" / "recovery";
    std::vector<std::string> recovered;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(recovery, ec)) {
        recovered.push_back(entry.path().string());
    }
    EXPECT_TRUE(recovered.empty()) << recovered.front();
}

INSTANTIATE_TEST_SUITE_P(OutsideWriter, SyncClose,
                         testing::Values(
                             // 工作 was removed there and left alone here, so it goes.
                             CloseAfterOutsideChange{"categoriesThenNewNote",
                                                     "pellimo_categories.json",
                                                     R"(["outside"])",
                                                     nullptr,
                                                     2,
                                                     {"甲"},
                                                     R"(["outside"])"},
                             // The user's category is kept beside the other program's.
                             CloseAfterOutsideChange{"categoriesThenCategoryAndNewNote",
                                                     "pellimo_categories.json",
                                                     R"(["outside"])",
                                                     "读书",
                                                     2,
                                                     {"甲"},
                                                     R"(["读书","outside"])"},
                             CloseAfterOutsideChange{
                                 "noteAddedThenNewNote",
                                 "pellimo_data.json",
                                 "[" + note("a", "甲") + "," + note("n", "外来") + "]",
                                 nullptr,
                                 3,
                                 {"甲", "外来"},
                                 R"(["工作"])"}),
                         [](const testing::TestParamInfo<CloseAfterOutsideChange>& info) {
                             return std::string(info.param.what);
                         });

TEST(Sync, AnOutsideChangeWhileRunningIsMergedAndTheAppsOwnWritesAreNotTakenForOne) {
    const fs::path data = world().documents / "pellimo_data.json";
    fs::create_directories(world().documents);
    spit(data, "[" + note("a", "甲") + "," + note("b", "乙") + "]");
    AppSession app;
    start_ready(app, 60);
    ASSERT_TRUE(app.run(kCountOutside).ok);

    // The app's own writes: several edits, each written; no message about them.
    for (const char* title : {"甲1", "甲12", "甲123"}) {
        ASSERT_TRUE(app.run(rename_first(title)).ok);
        ASSERT_TRUE(wait_until([&] { return read_file(data).find(title) != std::string::npos; }));
    }
    wait_until([] { return false; }, 1);
    EXPECT_EQ(app.run("return window.__outside;").json, "0");

    // Another program: a new note at the front, 乙 edited, from what the app wrote.
    const std::string outside =
        "[" + note("n", "外来") + "," + note("a", "甲123") + "," + note("b", "乙（外）") + "]";
    replace_outside(data, outside);
    ASSERT_TRUE(wait_until(
        [&] { return app.run(kListNamesScript).json == R"(["外来","甲123","乙（外）"])"; }));
    EXPECT_EQ(app.run("return window.__outside > 0;").json, "true");
    // Taken as it is: nothing to write back.
    wait_until([] { return false; }, 1);
    EXPECT_EQ(read_file(data), outside);

    // The next edit is written over the merged version, keeping the outside notes.
    ASSERT_TRUE(app.run(rename_first("外来2")).ok);
    ASSERT_TRUE(wait_until([&] { return read_file(data).find("外来2") != std::string::npos; }));
    const std::string after = read_file(data);
    EXPECT_NE(after.find("乙（外）"), std::string::npos);
    EXPECT_NE(after.find("甲123"), std::string::npos);
    app.close();
}

TEST(Sync, ASyncClientsConflictCopyIsMergedAndMovedAsideAndALookalikeIsLeftAlone) {
    const fs::path docs = world().documents;
    fs::create_directories(docs);
    spit(docs / "pellimo_data.json", "[" + note("a", "甲") + "]");
    const std::string copy = "pellimo_data.sync-conflict-20260102-121500-ABCDEF7.json";
    spit(docs / copy, "[" + note("a", "甲") + "," + note("m", "另一台的") + "]");
    spit(docs / "pellimo_data (copy).json", "[" + note("q", "不相干") + "]");
    AppSession app;
    start_ready(app, 60);
    ASSERT_TRUE(wait_until([&] { return fs::exists(docs / (copy + ".merged")); }));
    EXPECT_FALSE(fs::exists(docs / copy));
    EXPECT_EQ(app.run(kListNamesScript).json, R"(["甲","另一台的"])");
    ASSERT_TRUE(wait_until([&] {
        return read_file(docs / "pellimo_data.json").find("另一台的") != std::string::npos;
    }));
    EXPECT_TRUE(fs::exists(docs / "pellimo_data (copy).json"));

    // One that appears while the app runs.
    const std::string onedrive = "pellimo_data-LAPTOP.json";
    replace_outside(docs / onedrive, "[" + note("a", "甲") + "," + note("o", "笔记本的") + "]");
    ASSERT_TRUE(wait_until([&] { return fs::exists(docs / (onedrive + ".merged")); }));
    EXPECT_FALSE(fs::exists(docs / onedrive));
    // In its place: after the note it follows in the copy.
    ASSERT_TRUE(wait_until(
        [&] { return app.run(kListNamesScript).json == R"(["甲","笔记本的","另一台的"])"; }));
    app.close();
}

TEST(Sync, AStoreThatArrivesCompleteAfterAHalfDownloadedOneIsMergedNotOverwritten) {
    const fs::path data = world().documents / "pellimo_data.json";
    fs::create_directories(world().documents);
    const std::string three =
        "[" + note("a", "甲") + "," + note("b", "乙") + "," + note("c", "丙") + "]";
    spit(data, three);
    AppSession app;
    start_ready(app, 60);
    app.close();

    // Another computer added a note; its new store is still downloading: cut off.
    const std::string four = "[" + note("a", "甲") + "," + note("b", "乙") + "," + note("c", "丙") +
                             "," + note("d", "丁（新）") + "]";
    spit(data, four.substr(0, four.size() / 2));
    app.start();
    pellimo::e2e::wait_ready(app, 60);
    EXPECT_EQ(app.run(kListNamesScript).json, R"(["甲","乙","丙"])");
    // The complete file arrives a moment later.
    replace_outside(data, four);
    ASSERT_TRUE(wait_until(
        [&] { return app.run(kListNamesScript).json == R"(["甲","乙","丙","丁（新）"])"; }));
    // The next save keeps everything.
    ASSERT_TRUE(app.run(rename_first("甲2")).ok);
    ASSERT_TRUE(wait_until([&] { return read_file(data).find("甲2") != std::string::npos; }));
    EXPECT_NE(read_file(data).find("丁（新）"), std::string::npos);
    app.close();
    EXPECT_NE(read_file(data).find("丁（新）"), std::string::npos);
}
