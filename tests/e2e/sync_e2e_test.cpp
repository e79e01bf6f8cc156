// Other writers of the Documents folder, in the real window: another program replaces the notes
// file while the app runs (a temporary file renamed over it, as sync clients do). The folder's
// monitor tells the page, which merges per note; the app's own writes are never taken for such
// changes; nothing either side wrote is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

}  // namespace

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
