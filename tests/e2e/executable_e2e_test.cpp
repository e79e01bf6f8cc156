// The shipped executable, started as a user starts it: its own process in this test's temporary
// home, driven only through the X server (real key presses, the window's title) and read back
// from the files it leaves. A start and an edit that the closing saves, a second start while the
// first runs (with and without a session bus), and starts that cannot succeed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "harness.h"
#include "input.h"
#include "process.h"

namespace fs = std::filesystem;
using pellimo::e2e::ChildProcess;
using pellimo::e2e::EnvChanges;
using pellimo::e2e::pellimo_command;
using pellimo::e2e::PrivateSessionBus;
using pellimo::e2e::read_file;
using pellimo::e2e::window_title;
using pellimo::e2e::world;

namespace {

constexpr const char* kFatalLine = "pellimo: failed to run the application: ";

// Polls without a main loop of this process: the window belongs to the child.
bool poll_until(const std::function<bool()>& cond, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string title_now() {
    return window_title("pellimo").value_or("<no window>");
}

// Ctrl+N until the page answers with a new open note: the page ignores keys until it has read
// its stores, so the first presses may go unheard. An extra note made on the way is harmless.
void open_new_note_by_keys(ChildProcess& app) {
    const bool opened = poll_until(
        [&] {
            if (!app.running()) {
                return true;
            }
            if (window_title("pellimo")) {
                pellimo::e2e::press("ctrl+n");
            }
            return poll_until([] { return title_now() == "新记事 – Pellimo"; }, 1);
        },
        60);
    ASSERT_TRUE(app.running()) << app.error_output();
    ASSERT_TRUE(opened) << "no new note; the window's title is " << title_now();
}

}  // namespace

TEST(Executable, AnEditTypedJustBeforeClosingIsInTheNotesFile) {
    // The usual ways a user ends the application: the window's close key, and a logout's SIGTERM.
    // Each closes right after the last key, well inside the page's 400 ms body save.
    struct {
        const char* what;
        std::string title;
        std::string body;
        std::function<void(ChildProcess&)> close;
    } cases[] = {
        {"Ctrl+W", "Closed by keys", "Body typed then ctrl w",
         [](ChildProcess&) { pellimo::e2e::press("ctrl+w"); }},
        {"SIGTERM", "Closed by signal", "Body typed then sigterm",
         [](ChildProcess& app) { app.signal(SIGTERM); }},
    };
    // Both runs share the one home, so the second also starts from what the first left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess app(pellimo_command());
        ASSERT_NO_FATAL_FAILURE(open_new_note_by_keys(app));
        // The new note's title is focused and selected: typing names it, Enter moves to the body.
        pellimo::e2e::type_text(c.title);
        ASSERT_TRUE(poll_until([&] { return title_now() == c.title + " – Pellimo"; }, 10))
            << title_now();
        pellimo::e2e::press("Return");
        pellimo::e2e::type_text(c.body);
        c.close(app);
        const auto status = app.wait_exit(60);
        ASSERT_TRUE(status) << "still running after the close";
        EXPECT_EQ(*status, 0) << app.error_output();
        EXPECT_EQ(app.error_output().find(kFatalLine), std::string::npos) << app.error_output();
        const std::string notes = read_file(world().documents / "pellimo_data.json");
        EXPECT_NE(notes.find("\"title\":\"" + c.title + "\""), std::string::npos) << notes;
        EXPECT_NE(notes.find(c.body), std::string::npos) << notes;
    }
    // The first run's note is still there after the second.
    EXPECT_NE(read_file(world().documents / "pellimo_data.json").find("Body typed then ctrl w"),
              std::string::npos);
}

TEST(Executable, ASecondStartHandsOverToTheFirstOverTheSessionBus) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready()) << "the private session bus did not start";
    const EnvChanges on_bus = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    ChildProcess first(pellimo_command(), on_bus);
    ASSERT_NO_FATAL_FAILURE(open_new_note_by_keys(first));

    // The second start reaches the first, which shows its window again, and ends at once.
    ChildProcess second(pellimo_command(), on_bus);
    const auto second_status = second.wait_exit(30);
    ASSERT_TRUE(second_status) << "the second start is still running";
    EXPECT_EQ(*second_status, 0) << second.error_output();
    EXPECT_EQ(second.error_output().find(kFatalLine), std::string::npos) << second.error_output();

    // The first is untouched: still running, still answering keys.
    ASSERT_TRUE(first.running()) << first.error_output();
    pellimo::e2e::type_text("Still here");
    EXPECT_TRUE(poll_until([] { return title_now() == "Still here – Pellimo"; }, 10))
        << title_now();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(60), 0) << first.error_output();
    EXPECT_NE(read_file(world().documents / "pellimo_data.json").find("\"title\":\"Still here\""),
              std::string::npos);
}

TEST(Executable, ASecondStartWithoutASessionBusStopsWithTheFatalLine) {
    // This process's environment has no session bus, so the second cannot reach the first; the
    // data folder's lock stops it before it touches the store.
    ChildProcess first(pellimo_command());
    ASSERT_NO_FATAL_FAILURE(open_new_note_by_keys(first));
    const std::string notes_before = read_file(world().documents / "pellimo_data.json");

    ChildProcess second(pellimo_command());
    const auto second_status = second.wait_exit(30);
    ASSERT_TRUE(second_status) << "the second start is still running";
    EXPECT_EQ(*second_status, 1) << second.error_output();
    EXPECT_EQ(second.error_output().rfind(kFatalLine, 0), 0u) << second.error_output();
    EXPECT_EQ(read_file(world().documents / "pellimo_data.json"), notes_before);

    ASSERT_TRUE(first.running()) << first.error_output();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(60), 0) << first.error_output();
}

TEST(Executable, AStartThatCannotSucceedPrintsTheFatalLineAndExitsWithOne) {
    const fs::path plain_file = world().root / "a plain file";
    std::ofstream(plain_file) << "not a folder";
    struct {
        const char* what;
        EnvChanges env;
        std::string reason;  // how the line goes on (the rest may be in the user's language)
    } cases[] = {
        {"no display",
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         "cannot open a display"},
        {"a data folder that cannot be made",
         {{"XDG_DATA_HOME", (plain_file / "share").string()}},
         "cannot create " + (plain_file / "share" / "pellimo").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess app(pellimo_command(), c.env);
        const auto status = app.wait_exit(30);
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(*status, 1) << app.error_output();
        const std::string err = app.error_output();
        EXPECT_NE(err.find(std::string(kFatalLine) + c.reason), std::string::npos) << err;
        EXPECT_FALSE(window_title("pellimo")) << "a window was shown";
        // Nothing of the user's was written.
        EXPECT_FALSE(fs::exists(world().documents / "pellimo_data.json"));
    }
}
