// The real pellimo.exe on the engine path: started under wine with the stand-in engine
// (stand_in_engine.cpp) beside it as WebView2Loader.dll, playing one scenario each. The checks
// are on what the host called (the stand-in's log), the files it left, and its exit status.
#include <gtest/gtest.h>
// windows.h first: the shell headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wine maps the Linux file system to drive Z:.
fs::path from_build(const char* unix_path) {
    // Turns "/build/pellimo.exe" into "Z:\build\pellimo.exe". Each byte becomes one wide
    // character, so a build path outside ASCII would not survive.
    std::wstring path = L"Z:";
    for (const char* p = unix_path; *p; ++p) {
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    }
    return path;
}

// KF_FLAG_CREATE makes the folder when a fresh prefix does not have it yet. On failure the path
// stays empty, which SetUp asserts against before it clears anything. The buffer is freed on both
// ways out; CoTaskMemFree accepts null.
fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    fs::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw)) && raw) {
        path = raw;
    }
    CoTaskMemFree(raw);
    return path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first: SetUp has removed the data folder, and some tests plant files
// inside it. The stream is a temporary, so the file is closed by the end of the statement, before
// a program is started to read it.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What one run left behind. `calls` holds only the log lines that began with "call: ", without
// that prefix and in log order, so tests can check sequence as well as presence. `log` keeps the
// whole text for the failure messages and for lines of other kinds.
struct Outcome {
    DWORD status = 0;
    std::string log;     // the stand-in's
    std::string output;  // the host's stdout and stderr
    std::vector<std::string> calls;

    // Matches a part of a line, so `post {"id":"x2"` finds the answer whatever follows it. A short
    // text can match more than was meant; the trailing space in "print-ui " or "served " narrows
    // it.
    bool called(const std::string& what) const {
        for (const auto& c : calls) {
            if (c.find(what) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Counts lines, not occurrences: a call that contains `what` twice adds one.
    int count(const std::string& what) const {
        int n = 0;
        for (const auto& c : calls) {
            n += c.find(what) != std::string::npos;
        }
        return n;
    }
    // The log's rules: every step ran, nothing broke one, every object was let go.
    void expect_clean(bool ended_normally = true) const {
        EXPECT_NE(log.find("scenario: done"), std::string::npos) << log;
        EXPECT_EQ(log.find("fail: "), std::string::npos) << log;
        EXPECT_EQ(log.find("violation: "), std::string::npos) << log;
        // A process that is ended from inside a callback has no chance to release its objects, so
        // the end-of-session test passes false and leaves this line out.
        if (ended_normally) {
            EXPECT_NE(log.find("objects still referenced: 0"), std::string::npos) << log;
        }
    }
};

constexpr const char* kPage = "https://pellimo.localhost/index.html";
// The page's start, as the host orders it.
const std::string kStarted =
    std::string("wait navigate ") + kPage + "\nwait document " + kPage + "\n";

// Gives each test cleared user folders and a private program folder, then lets it play scenarios
// through `run`. A run writes the scenario, starts the program, waits for its end and sorts the
// log into an Outcome. SetUp clears the folders once per test, not per run, so a test that calls
// `run` several times sees what the earlier runs saved; only the log and the output start anew.
class Engine : public testing::Test {
  protected:
    void SetUp() override {
        // The user's folders of the test's own wine prefix: never anyone's real ones.
        if (!std::getenv("PELLIMO_WINE_RUN")) {
            // GTEST_SKIP returns from SetUp, so outside the test's own prefix nothing below gets
            // to delete files. `dir_` then stays empty and TearDown has nothing to remove.
            GTEST_SKIP() << "run through tests/win/run-tests.sh";
        }
        documents_ = known_folder(FOLDERID_Documents);
        downloads_ = known_folder(FOLDERID_Downloads);
        data_ = known_folder(FOLDERID_LocalAppData) / L"Pellimo";
        ASSERT_FALSE(documents_.empty());
        ASSERT_FALSE(downloads_.empty());
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(documents_, ec)) {
            // `rfind(..., 0) == 0` means "starts with": other files in Documents are left alone.
            if (entry.path().filename().wstring().rfind(L"pellimo_", 0) == 0) {
                fs::remove(entry.path(), ec);
            }
        }
        // The download test expects exactly "note (1).html" and "note (2).html", and files left by
        // an earlier run would shift those numbers.
        for (const auto& entry : fs::directory_iterator(downloads_, ec)) {
            if (entry.path().extension() == L".html") {
                fs::remove(entry.path(), ec);
            }
        }
        // The saved window size and the recovered files live here. Left in place, they would
        // change the first size or open a notice in a test that does not expect one.
        fs::remove_all(data_, ec);

        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The process id and the tick count keep this folder apart from those of other test
        // processes and earlier tests.
        dir_ = fs::path(temp) / (L"pellimo-engine-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(GetTickCount64()));
        fs::create_directories(dir_);
        fs::copy_file(from_build(PELLIMO_EXE_PATH), dir_ / L"pellimo.exe");
        // The copy takes the loader's name because Windows looks for a DLL in the program's own
        // folder before the system's.
        fs::copy_file(from_build(PELLIMO_STAND_IN_PATH), dir_ / L"WebView2Loader.dll");
    }

    void TearDown() override {
        std::error_code ec;
        // Empty when SetUp was skipped or stopped at an assertion before the folder was named.
        if (!dir_.empty()) {
            fs::remove_all(dir_, ec);
        }
    }

    // Plays `scenario`; `meanwhile` runs once the program has started.
    Outcome run(const std::string& scenario, const std::function<void()>& meanwhile = {},
                DWORD limit_ms = 60000) {
        const fs::path scenario_file = dir_ / L"scenario.txt";
        const fs::path log_file = dir_ / L"stand-in.log";
        const fs::path output_file = dir_ / L"output.txt";
        write_file(scenario_file, scenario);
        std::error_code ec;
        // In a test with several runs, the old log would satisfy `logged` at once with lines from
        // the run before.
        fs::remove(log_file, ec);
        // Set in the test's own process and inherited, since CreateProcessW gets no environment
        // block of its own. This has to come before the start. A program from `second_start`
        // inherits the same two paths.
        SetEnvironmentVariableW(L"PELLIMO_STAND_IN_SCENARIO", scenario_file.c_str());
        SetEnvironmentVariableW(L"PELLIMO_STAND_IN_LOG", log_file.c_str());

        // TRUE makes the file handle inheritable; without it the child's stdout and stderr would
        // not reach the file, even though CreateProcessW is told to pass handles on.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE output = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // Quoted because the temporary folder's path may contain spaces, and the program's name is
        // taken from this line. CreateProcessW may write into the buffer, so it needs a string of
        // its own rather than a literal.
        std::wstring command = L"\"" + (dir_ / L"pellimo.exe").wstring() + L"\"";
        PROCESS_INFORMATION process{};
        Outcome result;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            dir_.c_str(), &startup, &process)) {
            CloseHandle(output);
            ADD_FAILURE() << "cannot start pellimo.exe: " << GetLastError();
            return result;
        }
        // The child has its own copy by now. Kept open here, this write handle would make the next
        // run's CreateFileW on the same file fail, since only reading is shared.
        CloseHandle(output);
        // Runs on the test's thread before the wait begins, so its time does not count towards
        // `limit_ms`. The program has been created but may not have a window yet; a callback that
        // needs one should wait with `logged`.
        if (meanwhile) {
            meanwhile();
        }
        if (WaitForSingleObject(process.hProcess, limit_ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "pellimo.exe did not end within " << limit_ms << " ms";
            // A program that hangs is ended with status 1 and still read out below, so the failure
            // comes with its log. The second wait gives the termination time to take effect,
            // because TerminateProcess does not wait for it.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
        }
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.log = read_file(log_file);
        result.output = read_file(output_file);
        std::istringstream lines(result.log);
        // "call: visible 0" becomes "visible 0": the prefix is six characters long. Other lines,
        // such as "scenario: done", stay in `log` only.
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("call: ", 0) == 0) {
                result.calls.push_back(line.substr(6));
            }
        }
        return result;
    }

    // Waits (up to 20 s) until the running program's stand-in has logged `what`.
    bool logged(const std::string& what) {
        // 400 tries with 50 ms between them make the 20 s. The raw log is searched, so `what` may
        // include the "call: " prefix, which `Outcome::called` never sees.
        for (int i = 0; i < 400; ++i) {
            if (read_file(dir_ / L"stand-in.log").find(what) != std::string::npos) {
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    // Starts pellimo.exe once more and waits for it; its exit status, or -1 when it did not end
    // within 10 s.
    int second_start() {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + (dir_ / L"pellimo.exe").wstring() + L"\"";
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            dir_.c_str(), &startup, &process)) {
            // Different from -1 (did not end) and from the -3 a caller can start with (never
            // tried), so a failed comparison tells which it was.
            return -2;
        }
        DWORD status = 0;
        const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
        if (!ended) {
            TerminateProcess(process.hProcess, 1);
        }
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return ended ? static_cast<int>(status) : -1;
    }

    fs::path documents_, downloads_, data_, dir_;
};

// The user closes the window; the page has nothing left to save.
const std::string kClose = R"(close
wait visible 0
send {"op":"saved","id":"bye"}
wait navigate about:blank
wait execute-script
)";

// What a page's hidden save sends: the notice, the notes as pieces, the categories, the end.
std::string page_save(const std::string& tag) {
    // In these raw strings `\n` stays a backslash and an n, so each step keeps to one line of the
    // scenario and the break appears only when the JSON is parsed. For the tag "last" the text is
    // then two lines, {"id":"a","t":"last"} and {"id":"b"}, in the order of "keys". The tag is
    // also part of each id, which lets a test wait for one answer of one save. "saved" comes last,
    // after both writes.
    return R"(send {"op":"saving","id":"s-)" + tag + R"("}
send {"op":"writeNotes","name":"pellimo_data.json","dir":"documents","base":"","generation":"g-)" +
           tag + R"(","order":"a,b","keys":"a,b","text":"{\"id\":\"a\",\"t\":\")" + tag +
           R"(\"}\n{\"id\":\"b\"}","id":"w-)" + tag + R"("}
send {"op":"write","name":"pellimo_categories.json","dir":"documents","text":"[\")" +
           tag + R"(\"]","id":"c-)" + tag + R"("}
send {"op":"saved","id":"d-)" +
           tag + R"("}
)";
}

// The file `page_save` leads to: the two pieces joined into one array, with no added spaces. Tests
// compare the whole file, so a change in how the pieces are joined shows here.
std::string saved_notes(const std::string& tag) {
    return R"([{"id":"a","t":")" + tag + R"("},{"id":"b"}])";
}

// The save is sent only after the window is hidden, and the scenario then waits for about:blank.
// The files checked at the end therefore come from edits the page handed over during closing, not
// before it.
TEST_F(Engine, StartsInOrderServesThePageAndClosesWithTheLastEdit) {
    const Outcome r =
        run(kStarted + R"(send {"op":"read","name":"pellimo_data.json","dir":"documents","id":"r1"}
wait post {"id":"r1","ok":
close
wait visible 0
)" + page_save("last") +
            R"(wait navigate about:blank
wait execute-script
)");
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // The engine is set up, pellimoHost installed, and only then the page loaded.
    ASSERT_GE(r.calls.size(), 4u);
    EXPECT_EQ(r.calls[0].rfind("create-environment ", 0), 0u);
    // Repeats in a row are folded into one entry, so several scripts count once, and so do the
    // page's load and the later about:blank. A script added after the page had loaded would give a
    // fourth entry and fail the comparison.
    std::vector<std::string> order;
    for (const auto& c : r.calls) {
        for (const char* key : {"create-controller", "add-script", "navigate "}) {
            if (c.rfind(key, 0) == 0 && (order.empty() || order.back() != key)) {
                order.push_back(key);
            }
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"create-controller", "add-script", "navigate "}));
    EXPECT_TRUE(r.called("add-script ") && r.called("(pellimoHost)"));
    EXPECT_TRUE(r.called("settings IsWebMessageEnabled 1"));
    EXPECT_TRUE(r.called("settings AreDevToolsEnabled 0"));
    EXPECT_TRUE(r.called("background #fdfbf5/255"));
    // What the engine would offer on its own and the page does for itself: its dialogs, zoom,
    // the browser's keys (find, print, reload), files dropped from elsewhere.
    for (const char* off :
         {"settings AreDefaultScriptDialogsEnabled 0", "settings IsZoomControlEnabled 0",
          "settings AreBrowserAcceleratorKeysEnabled 0", "external-drop 0"}) {
        EXPECT_TRUE(r.called(off)) << off << "\n" << r.log;
    }
    // The page byte for byte, from the fixed origin.
    EXPECT_TRUE(r.called(std::string("served ") + kPage + " 200 ")) << r.log;
    EXPECT_TRUE(r.called("(the page)")) << r.log;
    // The notes went as pieces, the rest as a whole.
    EXPECT_TRUE(r.called(R"(post {"id":"w-last","ok":true})"));
    EXPECT_TRUE(r.called(R"(post {"id":"c-last","ok":true})"));
    EXPECT_EQ(read_file(documents_ / L"pellimo_data.json"), saved_notes("last"));
    EXPECT_EQ(read_file(documents_ / L"pellimo_categories.json"), R"(["last"])");
}

// x1 comes from another origin, x2 climbs out of the folder, x3 names an unknown folder, x4 names
// none and x5 asks for an unknown operation. `[1,2]` is not an object and has no id that an answer
// could carry. The three addresses after them must neither replace the page nor open a window of
// the engine's.
TEST_F(Engine, RefusesWhatIsNotThePagesAndSendsLinksToTheBrowser) {
    const Outcome r = run(
        kStarted +
        R"(send-from https://elsewhere.example/ {"op":"read","name":"pellimo_data.json","dir":"documents","id":"x1"}
send {"op":"read","name":"../secret.json","dir":"documents","id":"x2"}
send {"op":"write","name":"pellimo_data.json","dir":"elsewhere","text":"[]","id":"x3"}
send {"op":"read","name":"pellimo_data.json","id":"x4"}
send {"op":"nothing","id":"x5"}
send [1,2]
wait post {"id":"x5"
navigate https://pellimo.localhost/other.html
wait navigation cancelled https://pellimo.localhost/other.html
navigate file:///C:/windows/win.ini
wait navigation cancelled file:///C:/windows/win.ini
new-window https://pellimo.localhost/index.html user
wait new window handled
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // No answer at all to another document: its message never reached the store.
    EXPECT_FALSE(r.called(R"("id":"x1")")) << r.log;
    for (const char* id : {"x2", "x3", "x4", "x5"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(r.called(std::string(R"(post {"id":")") + id + R"(","ok":false)")) << r.log;
    }
    // One page, served once; the other address of the origin was never asked for.
    EXPECT_EQ(r.count("served "), 1) << r.log;
    // x3 was a write to this very name, and `kClose` reports "saved" without writing, so the file
    // can exist only if a refused request got through.
    EXPECT_FALSE(fs::exists(documents_ / L"pellimo_data.json"));
}

// The page's own save is finished first, and the 300 ms give a mistaken event about it time to
// turn up. Only then does the other program's write follow.
TEST_F(Engine, AnotherProgramsWriteReachesThePageAsAnEvent) {
    const Outcome r =
        run(kStarted +
            R"(send {"op":"read","name":"pellimo_categories.json","dir":"documents","id":"r1"}
wait post {"id":"r1"
)" + page_save("mine") +
            R"(wait post {"id":"d-mine"
sleep 300
write-document pellimo_categories.json ["from the sync client"]
wait post {"event":{"type":"outsidechange","name":"pellimo_categories.json"}}
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // The host's own writes are not news to the page: nothing came before the other program's.
    bool written = false;
    for (const auto& c : r.calls) {
        // Follows the calls in order: `written` turns true at the other program's write and stays
        // so. An "outsidechange" before that point fails, and later ones are accepted.
        written = written || c.rfind("another program wrote ", 0) == 0;
        EXPECT_TRUE(written || c.find("outsidechange") == std::string::npos) << r.log;
    }
}

TEST_F(Engine, ASecondStartBringsTheFirstWindowBackAndEnds) {
    int second = -3;
    // The second start waits until the first window is minimized; otherwise "visible 1" could not
    // be put down to it. An ASSERT inside the lambda leaves only the lambda, in which case
    // `second` keeps its -3 and the check below fails.
    const Outcome r = run(kStarted + "minimize\nwait visible 0\nwait visible 1\n" + kClose, [&] {
        ASSERT_TRUE(logged("call: visible 0"));
        second = second_start();
    });
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // At once, with status 0, and without an engine of its own: the first window was restored.
    EXPECT_EQ(second, 0);
    // Both programs inherit the same log path, so an engine created by the second would show up
    // here as another call.
    EXPECT_EQ(r.count("create-environment"), 1) << r.log;
}

// The page never sends "saved", so only the host's time limit can bring about:blank. The exit
// status is still 0, which leaves the message in the output as the sign that the limit was used.
TEST_F(Engine, TheHungPageIsTornDownAfterItsTimeLimit) {
    const Outcome r = run(kStarted + R"(close
wait visible 0
wait navigate about:blank
wait execute-script
)");
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    EXPECT_NE(r.output.find("did not finish closing in time"), std::string::npos) << r.output;
}

// Windows ends the process as soon as WM_ENDSESSION returns: the stand-in does so at once.
TEST_F(Engine, TheEndOfTheSessionWaitsForTheLastEdit) {
    // The first save puts a complete pair of files on disk. The second uses another tag, so the
    // files checked at the end cannot be mistaken for the earlier ones.
    const Outcome r = run(kStarted + page_save("first") + R"(wait post {"id":"d-first","ok":true}
end-session
wait visible 0
)" + page_save("at-logoff") +
                          R"(wait navigate about:blank
)");
    r.expect_clean(false);
    EXPECT_EQ(r.status, 99u) << r.log << r.output;
    EXPECT_NE(r.log.find("session: WM_QUERYENDSESSION answered 1"), std::string::npos) << r.log;
    EXPECT_EQ(read_file(documents_ / L"pellimo_data.json"), saved_notes("at-logoff"));
    EXPECT_EQ(read_file(documents_ / L"pellimo_categories.json"), R"(["at-logoff"])");
}

// `page_loads` includes the first load: 1 means the page was left alone, 2 that it was loaded once
// more. `new_view` separates the two ways of loading again, since only a lost browser process
// needs a second controller.
TEST_F(Engine, EachFailedProcessKindIsAnsweredItsOwnWay) {
    struct {
        const char* what;
        const char* kind;
        int page_loads;  // the page's loads in all
        bool new_view;
    } cases[] = {
        {"the page's process: the page again", "1", 2, false},
        {"an unresponsive page is waited for", "2", 1, false},
        {"the GPU process: the engine's own affair", "6", 1, false},
        {"a utility process", "4", 1, false},
        {"the browser process: a new view", "0", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string load = std::string("wait document ") + kPage + "\n";
        // Where a reload is expected, the scenario waits for the document before it sends
        // anything. The 300 ms let an unwanted reload happen, so that the count below catches it.
        // The read at the end shows that page and host still talk to each other.
        const Outcome r = run(
            kStarted + "process-failed " + c.kind + "\nsleep 300\n" +
            (c.page_loads > 1 ? load : "") +
            R"(send {"op":"read","name":"pellimo_categories.json","dir":"documents","id":"after"}
wait post {"id":"after"
)" + kClose);
        r.expect_clean();
        EXPECT_EQ(r.status, 0u) << r.output;
        EXPECT_EQ(r.count(std::string("navigate ") + kPage), c.page_loads) << r.log;
        EXPECT_EQ(r.count("create-controller"), c.new_view ? 2 : 1) << r.log;
    }
}

// Five in a row, more than the four endings after which a page process is given up in the next
// test. A count shared between the kinds would end the program here.
TEST_F(Engine, RepeatedGpuExitsNeverEndTheApplication) {
    const Outcome r = run(kStarted + R"(process-failed 6
process-failed 6
process-failed 6
process-failed 6
process-failed 6
sleep 200
send {"op":"read","name":"pellimo_categories.json","dir":"documents","id":"after"}
wait post {"id":"after"
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    EXPECT_EQ(r.count(std::string("navigate ") + kPage), 1) << r.log;
}

// Each ending but the last is followed by a wait for the document, so the next one meets a loaded
// page. That makes one first load and three reloads, four in all, and the fourth ending brings the
// notice. There is no `kClose`: the program ends by itself once the notice is closed, with status
// 1.
TEST_F(Engine, APageProcessThatKeepsEndingIsGivenUpAfterTheUserReadWhy) {
    const std::string load = std::string("wait document ") + kPage + "\n";
    const Outcome r = run(kStarted + "process-failed 1\n" + load + "process-failed 1\n" + load +
                          "process-failed 1\n" + load + R"(process-failed 1
wait window com.pellimo.notice Pellimo
sleep 300
close-notices
)");
    r.expect_clean();
    EXPECT_EQ(r.status, 1u) << r.output;
    // Three reloads, then no more: the notice stays until it is closed.
    EXPECT_EQ(r.count(std::string("navigate ") + kPage), 4) << r.log;
    EXPECT_NE(r.output.find("keeps ending"), std::string::npos) << r.output;
}

TEST_F(Engine, ThePagesDialogsAreTheHostsOwnWindows) {
    struct {
        const char* what;
        const char* steps;
        const char* focus;   // the control focused when it opens
        const char* answer;  // as the page's call gets it
    } cases[] = {
        {"a confirm, confirmed", "dialog confirm 删除这条记事？\n", "取消", "accepted"},
        {"a confirm, cancelled", "dialog confirm 删除这条记事？\n", "取消", "cancelled"},
        {"a prompt", "dialog prompt 新的分类名\n", "默认", "accepted text=旅行"},
        {"an alert", "dialog alert 已导出\n", "确定", "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Turns the expected result into the step that produces it: "cancelled" gives "cancel",
        // "accepted text=旅行" gives "ok 旅行", and a plain "accepted" gives "ok". The focus is logged
        // before the answer, because the dialog is gone afterwards.
        const std::string answer = std::string(c.answer) == "cancelled" ? "cancel"
                                   : std::string(c.answer).find("text=") != std::string::npos
                                       ? "ok 旅行"
                                       : "ok";
        const Outcome r = run(kStarted + c.steps + R"(wait window com.pellimo.dialog Pellimo
dialog-focus
answer-dialog )" + answer + "\nwait dialog answered\n" +
                              kClose);
        r.expect_clean();
        EXPECT_EQ(r.status, 0u) << r.output;
        // Opened once the engine's callback had returned, it holds the main window meanwhile.
        EXPECT_TRUE(r.called(std::string("dialog focus ") + c.focus)) << r.log;
        EXPECT_TRUE(r.called("(the main window waits)")) << r.log;
        EXPECT_TRUE(r.called(std::string("dialog answered ") + c.answer)) << r.log;
    }
}

// The page's script stands still inside `confirm` until it gets an answer, so it could not send
// its save while the dialog was open. The scenario therefore waits for the cancelled answer first
// and saves after it.
TEST_F(Engine, ClosingAnswersAnOpenDialogAsCancelled) {
    const Outcome r = run(kStarted + R"(dialog confirm 删除这条记事？
wait window com.pellimo.dialog Pellimo
close
wait visible 0
wait dialog answered cancelled
)" + page_save("after-dialog") +
                          R"(wait navigate about:blank
wait execute-script
)");
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // The close has to finish because the page reported back; reaching the time limit would also
    // end with status 0.
    EXPECT_EQ(r.output.find("did not finish closing in time"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(documents_ / L"pellimo_data.json"), saved_notes("after-dialog"));
}

// One menu entry is expected for each step, in the same order. "none" is logged as well, so a step
// that got no menu still has its place in the list.
TEST_F(Engine, OnlyTextGetsAMenuOfItsEditingItems) {
    const Outcome r = run(kStarted + "context-menu editable\ncontext-menu selection\n" +
                          "context-menu other\n" + kClose);
    r.expect_clean();
    std::vector<std::string> menus;
    for (const auto& c : r.calls) {
        if (c.rfind("menu ", 0) == 0) {
            menus.push_back(c.substr(5));
        }
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"cut,copy,paste,selectAll",
                                               "cut,copy,paste,selectAll", "none"}))
        << r.log;
}

// `title` with no text after it stands for a page without a title, and the window then shows the
// application's name. Each wait for visibility makes sure the change reached the engine before the
// next step.
TEST_F(Engine, TheWindowFollowsThePage) {
    const Outcome r = run(kStarted + R"(title 购物清单
title
minimize
wait visible 0
restore
wait visible 1
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    // The open note's title, or the application's name.
    EXPECT_TRUE(r.called("window title 购物清单")) << r.log;
    EXPECT_TRUE(r.called("window title Pellimo")) << r.log;
}

// The system's setting for apps, as Windows keeps it (in the test's own prefix).
void set_apps_light(DWORD light) {
    HKEY key = nullptr;
    // Creates the key if the prefix does not have it yet. The ASSERT returns from this helper
    // only, not from the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light),
                   sizeof light);
    RegCloseKey(key);
}

TEST_F(Engine, TheBackgroundFollowsTheSystemsDarkSetting) {
    set_apps_light(0);
    Outcome r = run(kStarted + kClose);
    // Put back right after the run, before the checks: the setting stays in the prefix beyond this
    // test, and the first test expects the light background.
    set_apps_light(1);
    r.expect_clean();
    EXPECT_TRUE(r.called("background #1c1b19/255")) << r.log;
    r = run(kStarted + kClose);
    EXPECT_TRUE(r.called("background #fdfbf5/255")) << r.log;
}

// The scenario waits for the dialog call before it closes, so a late request cannot be lost in the
// shutdown. The page gets its answer as for any other operation.
TEST_F(Engine, ThePagesPrintRequestOpensTheSystemsPrintDialog) {
    const Outcome r = run(kStarted + R"(send {"op":"print","id":"p1"}
wait print-ui
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    EXPECT_TRUE(r.called(R"(post {"id":"p1","ok":true})")) << r.log;
    // The system's dialog (COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM), once.
    EXPECT_EQ(r.count("print-ui "), 1) << r.log;
    EXPECT_TRUE(r.called("print-ui 1")) << r.log;
}

// What a run saves can be seen only in the next one: 900x700 in the second run's
// `create-controller`, the maximized state in the third's. The short sleeps let the change of size
// arrive before closing begins.
TEST_F(Engine, TheWindowsSizeIsKeptBetweenRuns) {
    Outcome r = run(kStarted + "resize 900 700\nsleep 100\n" + kClose);
    r.expect_clean();
    r = run(kStarted + "maximize\nsleep 100\n" + kClose);
    r.expect_clean();
    EXPECT_TRUE(r.called("create-controller 900x700")) << r.log;
    r = run(kStarted + kClose);
    r.expect_clean();
    EXPECT_TRUE(r.called(" maximized")) << r.log;
    // A broken file is a first start.
    write_file(data_ / L"window.ini", "[window]\nwidth=-4\nheight=99999\n");
    r = run(kStarted + kClose);
    r.expect_clean();
    EXPECT_TRUE(r.called("create-controller 1100x740")) << r.log;
}

// "note.html" is taken from the start, so the first download becomes "note (1).html". The second
// asks for the same name while the first is still running and has to get "note (2).html". Waiting
// twice for "download to" before `finish-downloads` makes sure both are under way at once. The
// third is made to fail, and the page must hear of that too.
TEST_F(Engine, DownloadsInFlightGetNamesOfTheirOwnAndThePageHearsHowTheyEnded) {
    write_file(downloads_ / L"note.html", "kept");
    const Outcome r =
        run(kStarted + R"(send {"op":"download","url":"blob:https://pellimo.localhost/1","id":"d1"}
download blob:https://pellimo.localhost/1 note.html
send {"op":"download","url":"blob:https://pellimo.localhost/2","id":"d2"}
download blob:https://pellimo.localhost/2 note.html
wait download to
wait download to
finish-downloads
wait post {"id":"d1"
wait post {"id":"d2"
send {"op":"download","url":"blob:https://pellimo.localhost/3","id":"d3"}
download blob:https://pellimo.localhost/3 note.html
wait download to
finish-downloads fail
wait post {"id":"d3"
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    const std::u8string wide_folder = downloads_.u8string();
    const std::string folder(wide_folder.begin(), wide_folder.end());
    auto escaped = [](std::string text) {
        std::string out;
        for (char ch : text) {
            out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        }
        return out;
    };
    EXPECT_TRUE(r.called(R"(post {"id":"d1","ok":true,"text":"note (1).html\n)" + escaped(folder)))
        << r.log;
    EXPECT_TRUE(r.called(R"(post {"id":"d2","ok":true,"text":"note (2).html\n)")) << r.log;
    EXPECT_TRUE(r.called(R"(post {"id":"d3","ok":false)")) << r.log;
    EXPECT_EQ(read_file(downloads_ / L"note.html"), "kept");
    // The expected content is the address each download came from, so a swap of the two names
    // would be noticed.
    EXPECT_EQ(read_file(downloads_ / L"note (1).html"), "blob:https://pellimo.localhost/1");
    EXPECT_EQ(read_file(downloads_ / L"note (2).html"), "blob:https://pellimo.localhost/2");
}

// The file is planted before the start. While the notice is open a read still gets its answer, and
// `kClose` then closes the program without closing the notice first. Afterwards the file has to be
// in the "told" folder under its old name.
TEST_F(Engine, TheRecoveredFilesNoticeOpensAfterTheCallbackAndBlocksNothing) {
    write_file(data_ / L"recovery" / L"20270101-pellimo_data.json", "[]");
    const Outcome r = run(kStarted + R"(wait window com.pellimo.notice Pellimo
send {"op":"read","name":"pellimo_categories.json","dir":"documents","id":"after"}
wait post {"id":"after"
)" + kClose);
    r.expect_clean();
    EXPECT_EQ(r.status, 0u) << r.output;
    EXPECT_TRUE(fs::exists(data_ / L"recovery" / L"told" / L"20270101-pellimo_data.json"));
}

}  // namespace
