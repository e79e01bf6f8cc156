// The note-taker as a user meets it in the real window: first start, typing into several notes,
// quitting right after typing, and finding everything again after a restart. The page is driven
// through its own controls and the engine's editing commands, so WebKitGTK's own input and
// editing paths are the ones exercised.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::read_file;
using pellimo::e2e::start_ready;
using pellimo::e2e::world;

namespace {}  // namespace

TEST(Notes, FirstStartWritesBothStoresWithTheFirstRunNote) {
    AppSession app;
    start_ready(app);
    // Both Documents files are written once the page has started.
    ASSERT_TRUE(pellimo::e2e::wait_until(
        [] { return fs::exists(world().documents / "pellimo_categories.json"); }, 10));
    EXPECT_EQ(read_file(world().documents / "pellimo_categories.json"), "[]");
    auto data = app.run(R"JS(
      const notes = JSON.parse(await pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents));
      return notes.map((n) => [n.name, n.title, n.content, typeof n.id, typeof n.updated]);
    )JS");
    ASSERT_TRUE(data.ok) << data.error;
    EXPECT_EQ(data.json, R"([["新记事","","","string","number"]])");
    auto names = app.run(pellimo::e2e::kListNamesScript);
    ASSERT_TRUE(names.ok) << names.error;
    EXPECT_EQ(names.json, R"(["新记事"])");
}

TEST(Notes, ThreeNotesTypedAndQuitWithinTheSaveDelaySurviveARestart) {
    AppSession app;
    start_ready(app);
    // Create three notes; each opens as it is made. Type a title and a body into each, moving
    // on at once, and quit straight after the last keystroke: well inside the 400 ms body delay.
    auto typed = app.run(R"JS(
      const title = document.getElementById('titleInput');
      const body = document.getElementById('contentEditor');
      for (const n of [1, 2, 3]) {
        document.getElementById('newFileBtn').click();
        title.focus();
        title.value = 'Note ' + n;
        title.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        body.focus();
        document.execCommand('insertText', false, 'Body ' + n + ' 中文');
      }
      // Focusing an empty body gives it a zero-width caret anchor; it is not part of the text.
      return body.textContent.replace(/\u200b/g, '');
    )JS");
    ASSERT_TRUE(typed.ok) << typed.error;
    EXPECT_EQ(typed.json, R"("Body 3 中文")");
    app.close();

    const std::string on_disk = read_file(world().documents / "pellimo_data.json");
    for (const char* text :
         {"Note 1", "Note 2", "Note 3", "Body 1 中文", "Body 2 中文", "Body 3 中文"}) {
        EXPECT_NE(on_disk.find(text), std::string::npos) << text << " missing from " << on_disk;
    }

    start_ready(app);
    auto names = app.run(pellimo::e2e::kListNamesScript);
    ASSERT_TRUE(names.ok) << names.error;
    // New notes go to the front; the first-run note stays last.
    EXPECT_EQ(names.json, R"(["Note 3","Note 2","Note 1","新记事"])");
    auto bodies = app.run(R"JS(
      const notes = JSON.parse(localStorage.getItem('pellimo_files_v4'));
      return notes.map((n) => n.content.replace(/<[^>]*>|\u200b/g, ''));
    )JS");
    ASSERT_TRUE(bodies.ok) << bodies.error;
    EXPECT_EQ(bodies.json, R"(["Body 3 中文","Body 2 中文","Body 1 中文",""])");
}

TEST(Notes, ExportedNotesLandInTheDownloadFolderWithoutOverwriting) {
    AppSession app;
    start_ready(app);
    auto r = app.run(R"JS(
      const title = document.getElementById('titleInput');
      document.getElementById('newFileBtn').click();
      title.value = 'Trip plan';
      title.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      return JSON.parse(localStorage.getItem('pellimo_files_v4')).length;
    )JS");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.json, "2");

    auto listing = [] {
        std::vector<std::string> names;
        if (fs::is_directory(world().downloads)) {
            for (const auto& e : fs::directory_iterator(world().downloads)) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // Export as a user would, one click after the other landed: the newest note alone twice
    // (a standalone page named after its title), then both notes (a backup).
    struct Step {
        const char* script;
        std::vector<std::string> expect;
    } steps[] = {
        {"pellimoExport.exportFiles([ids[0]]);", {"Trip plan.html"}},
        {"pellimoExport.exportFiles([ids[0]]);", {"Trip plan (1).html", "Trip plan.html"}},
        {"pellimoExport.exportFiles(ids);", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        const size_t before = listing().size();
        auto e = app.run(
            std::string("const ids = JSON.parse(localStorage.getItem('pellimo_files_v4')).map((n) "
                        "=> n.id);") +
            step.script + " return 0;");
        ASSERT_TRUE(e.ok) << e.error;
        ASSERT_TRUE(pellimo::e2e::wait_until([&] { return listing().size() == before + 1; }, 20));
        if (!step.expect.empty()) {
            EXPECT_EQ(listing(), step.expect);
        }
    }
    // A download's file can appear under its name before the engine has written its content
    // (seen on a loaded machine), so the content is awaited, not just the name.
    auto holds = [](const std::string& name, const std::string& text) {
        return pellimo::e2e::wait_until(
            [&] { return read_file(world().downloads / name).find(text) != std::string::npos; },
            20);
    };
    for (const char* name : {"Trip plan.html", "Trip plan (1).html"}) {
        EXPECT_TRUE(holds(name, "<title>Trip plan</title>")) << name;
    }
    EXPECT_EQ(read_file(world().downloads / "Trip plan.html"),
              read_file(world().downloads / "Trip plan (1).html"));
    int backups = 0;
    for (const auto& name : listing()) {
        if (name.rfind("Pellimo备份_", 0) != 0)
            continue;
        ++backups;
        EXPECT_NE(name.find("_2条.json"), std::string::npos) << name;
        EXPECT_TRUE(holds(name, "\"count\": 2")) << name;
        const std::string backup = read_file(world().downloads / name);
        EXPECT_NE(backup.find("\"format\": \"pellimo-backup\""), std::string::npos) << backup;
        EXPECT_NE(backup.find("\"count\": 2"), std::string::npos) << backup;
    }
    EXPECT_EQ(backups, 1);
}

TEST(Notes, TheFirstNoteOpenedAfterStartShowsItsWordCount) {
    // The editor is hidden in the empty state; the count must not be taken from it while hidden.
    fs::create_directories(world().documents);
    std::ofstream(world().documents / "pellimo_data.json", std::ios::binary)
        << R"([{"id":"a","name":"A","title":"A","content":"<p>第 2 条内容 hello</p>","updated":1}])";
    AppSession app;
    start_ready(app);
    auto count = app.run(R"JS(
      document.querySelector('#fileList .file-item[data-id="a"]').click();
      return document.getElementById('wordCount').textContent;
    )JS");
    ASSERT_TRUE(count.ok) << count.error;
    EXPECT_EQ(count.json, R"("共 10 字")");
}

// The export's message tells what the host did with the file: the name it was saved under
// (numbered when the name was taken), or that it could not be saved.
TEST(Notes, ExportMessageNamesTheSavedFileOrTheFailure) {
    AppSession app;
    start_ready(app);
    fs::create_directories(world().downloads);
    std::ofstream(world().downloads / "旅行计划.html") << "already here";
    auto made = app.run(R"JS(
      const title = document.getElementById('titleInput');
      document.getElementById('newFileBtn').click();
      title.value = '旅行计划';
      title.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      return typeof pellimoHost.watchDownload;
    )JS");
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_EQ(made.json, "\"function\"");
    // Exports the open note and waits for the export's message.
    auto export_message = [&app] {
        return app.run(R"JS(
          const toast = document.getElementById('toast');
          toast.textContent = '';
          const id = JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].id;
          pellimoExport.exportFiles([id]);
          while (toast.textContent === '') await new Promise((r) => setTimeout(r, 20));
          return toast.textContent;
        )JS");
    };
    auto saved = export_message();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.json,
              "\"已导出：旅行计划 (1).html\\n保存位置：" + world().downloads.string() + "\"");
    EXPECT_EQ(read_file(world().downloads / "旅行计划.html"), "already here");
    EXPECT_TRUE(pellimo::e2e::wait_until(
        [] {
            return read_file(world().downloads / "旅行计划 (1).html").find("<title>旅行计划") !=
                   std::string::npos;
        },
        20));

    // A Download folder nothing can be written into, not even by root: a plain file stands
    // where the folder should be.
    fs::remove_all(world().downloads);
    std::ofstream(world().downloads) << "not a folder";
    auto failed = export_message();
    ASSERT_TRUE(failed.ok) << failed.error;
    EXPECT_EQ(failed.json,
              "\"导出失败：旅行计划.html 未能保存到下载文件夹\\n请检查该文件夹后重试\"");
    EXPECT_EQ(read_file(world().downloads), "not a folder");
}
