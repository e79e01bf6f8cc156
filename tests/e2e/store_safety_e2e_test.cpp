// The store never loses what the user wrote, in the real window: store files that cannot be used
// as they are, closing right after an edit of a large store or with a dialog open, a write that
// fails while closing, and text the engine cannot encode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "core/store_files.h"
#include "harness.h"
#include "process.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::read_file;
using pellimo::e2e::start_ready;
using pellimo::e2e::type_into_first_note;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

constexpr const char* kDocsFailed = "保存到文档文件夹失败，请检查磁盘空间和权限";

// The toast's text while it shows, else null; waits a little for one to appear.
constexpr const char* kToast = R"JS(
  const el = document.getElementById('toast');
  for (let i = 0; i < 200 && !el.classList.contains('show'); i++)
    await new Promise((r) => setTimeout(r, 25));
  return el.classList.contains('show') ? el.textContent : null;
)JS";

// Closes like the user would. A store file that can never be written (a FIFO, a folder) brings
// the window back once with the failure shown; the second close goes through.
void close_twice_if_needed(AppSession& app) {
    GtkWindow* window = app.host().window();
    gtk_window_close(window);
    ASSERT_TRUE(wait_until(
        [&] { return app.host().finished() || gtk_widget_get_visible(GTK_WIDGET(window)); }, 60));
    if (!app.host().finished()) {
        app.close();
    }
}

void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Puts `bytes` in the store file `name` through the running host's own store, the way the
// page's writes go. The host knows its own writes, so it does not report the file as changed by
// another program: the page does not read it again (and hear of a lossy read) while the test
// reads it, and a later write of the page's is not refused as changed outside.
void write_as_host(AppSession& app, const std::string& name, const std::string& bytes) {
    std::promise<pellimo::WriteResult> done;
    auto landed = done.get_future();
    // The answer comes on the store's worker thread.
    app.host().store().write(name, bytes, std::string(pellimo::kDocumentsSelector),
                             [&done](pellimo::WriteResult r) { done.set_value(std::move(r)); });
    ASSERT_EQ(landed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto result = landed.get();
    ASSERT_TRUE(result.ok) << result.error;
}

// `text` (ASCII) as UTF-16LE with a byte-order mark, the way some editors save JSON.
std::string utf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}
}  // namespace

TEST(StoreSafety, StoreFilesThatCannotBeUsedAreKeptAsideAndTheAppStaysUsable) {
    const std::string notes =
        R"([{"id":"a","name":"Kept","title":"Kept","content":"<p>k</p>","updated":1}])";
    fs::create_directories(world().documents);

    // A notes file saved as UTF-16, and a FIFO where the category file should be.
    spit(world().documents / "pellimo_data.json", utf16(notes));
    ASSERT_EQ(::mkfifo((world().documents / "pellimo_categories.json").c_str(), 0600), 0);
    {
        AppSession app;
        start_ready(app, 60);
        // The copy is made by the host's store, in the order of the page's requests.
        std::string kept;
        wait_until([&] {
            for (const auto& name : names_in(world().documents)) {
                if (std::regex_match(
                        name, std::regex(R"(pellimo_data\.unreadable-\d{8}-\d{6}(-\d+)?\.json)"))) {
                    kept = name;
                }
            }
            return !kept.empty();
        });
        if (kept.empty()) {
            close_twice_if_needed(app);
            FAIL() << "nothing kept aside";
        }
        EXPECT_EQ(read_file(world().documents / kept), utf16(notes));
        auto toast = app.run(kToast);
        ASSERT_TRUE(toast.ok) << toast.error;
        EXPECT_NE(toast.json.find(kept), std::string::npos) << toast.json;
        // Usable: a new note goes into the Documents file, the FIFO stays a FIFO.
        auto made = app.run("document.getElementById('newFileBtn').click(); return 0;");
        ASSERT_TRUE(made.ok) << made.error;
        close_twice_if_needed(app);
        EXPECT_TRUE(fs::is_fifo(world().documents / "pellimo_categories.json"));
        EXPECT_EQ(read_file(world().documents / kept), utf16(notes));
        const std::string data = read_file(world().documents / "pellimo_data.json");
        EXPECT_EQ(data.rfind("[{", 0), 0u) << data;
    }

    // The notes file linked into another folder, and a folder where the category file should be.
    fs::remove_all(world().documents);
    fs::create_directories(world().documents / "pellimo_categories.json" / "mine");
    const fs::path sync = world().home / "Sync";
    fs::create_directories(sync);
    spit(sync / "notes.json", notes);
    fs::create_symlink("../Sync/notes.json", world().documents / "pellimo_data.json");
    {
        AppSession app;
        start_ready(app, 60);
        auto names = app.run(pellimo::e2e::kListNamesScript);
        ASSERT_TRUE(names.ok) << names.error;
        EXPECT_EQ(names.json, R"(["Kept"])");
        auto typed = app.run(type_into_first_note("through the link"));
        ASSERT_TRUE(typed.ok) << typed.error;
        EXPECT_EQ(typed.json, "true");
        auto toast = app.run(kToast);
        EXPECT_EQ(toast.json, std::string("\"") + kDocsFailed + "\"");
        close_twice_if_needed(app);
    }
    EXPECT_TRUE(fs::is_symlink(world().documents / "pellimo_data.json"));
    EXPECT_NE(read_file(sync / "notes.json").find("through the link"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(world().documents / "pellimo_categories.json" / "mine"));
}

TEST(StoreSafety, AnEditMadeJustBeforeClosingALargeStoreIsSaved) {
    // About 50 MB of notes: a small one first, which is edited, then 49 of 1 MB each, in
    // paragraphs of words.
    fs::create_directories(world().documents);
    std::string paragraph = "<p>";
    while (paragraph.size() < 1000) {
        paragraph += "lorem ipsum dolor sit amet ";
    }
    paragraph += "</p>";
    std::string body;
    while (body.size() < 1024 * 1024) {
        body += paragraph;
    }
    std::string store =
        R"([{"id":"first","name":"First","title":"First","content":"<p>a</p>","updated":1})";
    for (int i = 1; i < 50; ++i) {
        store += R"(,{"id":"n)" + std::to_string(i) + R"(","name":"N)" + std::to_string(i) +
                 R"(","title":"N)" + std::to_string(i) + R"(","content":")" + body +
                 R"(","updated":1})";
    }
    store += "]";
    spit(world().documents / "pellimo_data.json", store);
    spit(world().documents / "pellimo_categories.json", "[]");

    AppSession app;
    start_ready(app, 60);
    auto typed = app.run(type_into_first_note("last words"), 60);
    ASSERT_TRUE(typed.ok) << typed.error;
    EXPECT_EQ(typed.json, "true");
    app.close();
    const std::string data = read_file(world().documents / "pellimo_data.json");
    EXPECT_GT(data.size(), store.size());
    EXPECT_NE(data.find("last words"), std::string::npos);
}

TEST(StoreSafety, ClosingWithADialogOpenSavesTheLastEdit) {
    AppSession app;
    start_ready(app, 60);
    struct {
        const char* dialog;
    } cases[] = {{"confirm('删除？')"}, {"prompt('名称', 'x')"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        const std::string words =
            std::string("before ") + (c.dialog[0] == 'c' ? "confirm" : "prompt");
        // The dialog comes up; it blocks the page's script, the pending body save included.
        ASSERT_NO_FATAL_FAILURE(pellimo::e2e::type_then_open_dialog(
            app, words, std::string("window.__answer = ") + c.dialog));
        app.close();
        EXPECT_NE(read_file(world().documents / "pellimo_data.json").find(words),
                  std::string::npos);
        start_ready(app, 60);
    }
}

TEST(StoreSafety, AWriteThatFailsWhileClosingKeepsTheWindowOpenUntilItSucceeds) {
    // Mounting takes privileges. Another user than root runs this test again in a user namespace
    // of its own, which grants them there; it cannot make one itself, as the web engine's
    // libraries start a thread when they are loaded. Its user stays itself, so the web process
    // keeps its sandbox.
    if (::geteuid() != 0 && !::getenv("PELLIMO_E2E_OWN_USER_NAMESPACE")) {
        const std::vector<std::string> unshare = {"unshare", "--user", "--map-current-user",
                                                  "--keep-caps", "--mount"};
        std::vector<std::string> probe = unshare;
        probe.push_back("true");
        if (pellimo::e2e::ChildProcess(probe).wait_exit(30) != 0) {
            GTEST_SKIP() << "no user namespace here";
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> again = unshare;
        again.push_back(fs::read_symlink("/proc/self/exe").string());
        again.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());
        pellimo::e2e::ChildProcess run(again, {{"PELLIMO_E2E_OWN_USER_NAMESPACE", "1"}});
        const auto status = run.wait_exit(110);
        ASSERT_TRUE(status) << "the test did not end in its user namespace";
        EXPECT_EQ(*status, 0) << run.error_output();
        return;
    }
    // A small file system of its own for the Documents folder, in a private mount namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "cannot make the mounts private: " << std::strerror(errno);
    }
    fs::create_directories(world().documents);
    if (::mount("tmpfs", world().documents.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    }
    // The programs the host starts get none of the namespace's privileges: the sandbox refuses
    // to start with any.
    ASSERT_EQ(::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0), 0);
    AppSession app;
    start_ready(app, 60);
    // Fill the file system but for a few bytes.
    const fs::path filler = world().documents / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), block.size())) {
        }
    }
    auto typed = app.run(type_into_first_note(std::string(8192, 'w')));
    ASSERT_TRUE(typed.ok) << typed.error;

    GtkWindow* window = app.host().window();
    // Closing hides the window at once; the save it then makes fails, so the window comes back.
    gtk_window_close(window);
    ASSERT_TRUE(wait_until(
        [&] { return app.host().finished() || gtk_widget_get_visible(GTK_WIDGET(window)); }, 60));
    ASSERT_FALSE(app.host().finished()) << "closed although the last edit was not saved";
    auto toast = app.run(kToast);
    EXPECT_EQ(toast.json, std::string("\"") + kDocsFailed + "\"");

    // With room again, closing saves and ends.
    fs::remove(filler);
    app.close();
    EXPECT_NE(read_file(world().documents / "pellimo_data.json").find(std::string(8192, 'w')),
              std::string::npos);
}

TEST(StoreSafety, ANotesFileWithBytesThatAreNotUtf8IsKeptAsideAndTheUserTold) {
    // A title saved by another program in Latin-1: "Café" with the byte E9.
    const std::string notes =
        "[{\"id\":\"a\",\"name\":\"Caf\xE9\",\"title\":\"Caf\xE9\","
        "\"content\":\"<p>k</p>\",\"updated\":1}]";
    fs::create_directories(world().documents);
    spit(world().documents / "pellimo_data.json", notes);
    spit(world().documents / "pellimo_categories.json", "[]");
    const std::regex kept_name(R"(pellimo_data\.unreadable-\d{8}-\d{6}(-\d+)?\.json)");
    auto kept_files = [&] {
        std::vector<std::string> kept;
        for (const auto& name : names_in(world().documents)) {
            if (std::regex_match(name, kept_name)) {
                kept.push_back(name);
            }
        }
        return kept;
    };
    AppSession app;
    start_ready(app, 60);
    ASSERT_TRUE(wait_until([&] { return !kept_files().empty(); }, 10)) << "nothing kept aside";
    const std::string kept = kept_files()[0];
    EXPECT_EQ(read_file(world().documents / kept), notes);
    auto toast = app.run(kToast);
    ASSERT_TRUE(toast.ok) << toast.error;
    EXPECT_NE(toast.json.find(kept), std::string::npos) << toast.json;
    // The notes are loaded as read, with U+FFFD for the byte.
    auto names = app.run(pellimo::e2e::kListNamesScript);
    EXPECT_EQ(names.json, "[\"Caf\xEF\xBF\xBD\"]");

    // What a read of each kind of file gives the page, and which reads say they lost bytes.
    struct {
        const char* what;
        std::string bytes;
        std::string read;  // JSON of [text, lossy]
    } cases[] = {
        {"well-formed", "[\"\xE4\xB9\xA6\"]", "[\"[\\\"\xE4\xB9\xA6\\\"]\",false]"},
        {"a replacement character that is in the file", "[\"\xEF\xBF\xBD\"]",
         "[\"[\\\"\xEF\xBF\xBD\\\"]\",false]"},
        {"a byte that is not UTF-8", "[\"\xFF\"]", "[\"[\\\"\xEF\xBF\xBD\\\"]\",true]"},
        {"beginning with U+0001", "\x01[]", R"(["\u0001[]",false])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(write_as_host(app, "pellimo_categories.json", c.bytes));
        auto r = app.run(R"JS(
          let lossy = false;
          const mark = (e) => { lossy = lossy || e.detail.name === 'pellimo_categories.json'; };
          pellimoHost.addEventListener('lossyread', mark);
          const text = await pellimoHost.readTextFile('pellimo_categories.json',
                                                      pellimoHost.dirs.documents);
          pellimoHost.removeEventListener('lossyread', mark);
          return [text, lossy];
        )JS");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.json, c.read);
    }
    // A category file the next start can use.
    ASSERT_NO_FATAL_FAILURE(write_as_host(app, "pellimo_categories.json", "[]"));

    // The next save writes the notes as UTF-8; the kept copy stays as it was, and the next run
    // keeps nothing more aside.
    auto made = app.run("document.getElementById('newFileBtn').click(); return 0;");
    ASSERT_TRUE(made.ok) << made.error;
    app.close();
    EXPECT_NE(read_file(world().documents / "pellimo_data.json").find("Caf\xEF\xBF\xBD"),
              std::string::npos);
    start_ready(app, 60);
    app.close();
    EXPECT_EQ(kept_files(), std::vector<std::string>{kept});
    EXPECT_EQ(read_file(world().documents / kept), notes);
}

TEST(StoreSafety, TextWithALoneSurrogateIsWrittenWholeWithAReplacementCharacter) {
    AppSession app;
    // Ready first: the page's own start-up writes of the same file must not come between a write
    // and its check below.
    start_ready(app, 60);
    struct {
        const char* what;
        const char* js_text;
        std::string on_disk;
    } cases[] = {
        {"high surrogate", R"('["a\uD800b"]')",
         "[\"a\xEF\xBF\xBD"
         "b\"]"},
        {"low surrogate first", R"('\uDC00[]')", "\xEF\xBF\xBD[]"},
        {"a pair stays", R"('["\uD83D\uDE00"]')", "[\"\xF0\x9F\x98\x80\"]"},
        {"far into a long text", R"('x'.repeat(100000) + '\uD800' + 'end')",
         std::string(100000, 'x') + "\xEF\xBF\xBD"
                                    "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r =
            app.run(std::string("await pellimoHost.writeTextFile('pellimo_categories.json', ") +
                    c.js_text + ", pellimoHost.dirs.documents); return 0;");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(read_file(world().documents / "pellimo_categories.json"), c.on_disk);
    }
}
