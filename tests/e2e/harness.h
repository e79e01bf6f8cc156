// End-to-end harness: the real host, in this process, with a temporary home.
//
// The test binary's main() (harness.cpp) points HOME and the XDG folders at a fresh temporary
// tree before GLib reads them, so the host never sees the developer's real Documents folder.
// Each test runs in its own process (ctest runs one test per process), on its own X server
// (run-under-x.sh) and without a session bus.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gtk/host.h"

namespace pellimo::e2e {

// The temporary tree of this process.
struct TempWorld {
    std::filesystem::path root;       // removed at exit
    std::filesystem::path home;       // $HOME
    std::filesystem::path documents;  // XDG_DOCUMENTS_DIR, deliberately not ~/Documents
    std::filesystem::path downloads;  // XDG_DOWNLOAD_DIR, deliberately not ~/Downloads
    std::filesystem::path data;       // $XDG_DATA_HOME
};
const TempWorld& world();

// The outcome of a script: its value as JSON, or the message it failed with.
struct ScriptResult {
    bool ok = false;
    std::string json;   // when ok; "undefined" for no value
    std::string error;  // when !ok
};

// A page script the test does not wait for (AppSession::start_script): `result` is set once it has
// ended and `done` says so.
struct StartedScript {
    bool done = false;
    ScriptResult result;
};

// Spins the default main context until cond() holds or the timeout passes; returns cond().
bool wait_until(const std::function<bool()>& cond, double timeout_seconds = 20);

// One run of the application: start, talk to the page, close, start again in the same home.
class AppSession {
  public:
    AppSession() = default;
    ~AppSession();  // closes a running application the way the user would

    // Starts the host and waits until the page has loaded.
    void start();
    // Closes the window (like its close button) and waits until the host has finished: page torn
    // down, writes drained.
    void close();
    // close() then start(), keeping every file and the web data.
    void restart();

    // Runs `body` as the body of an async function in the page and waits for its result, so
    // `return await pellimoHost.readTextFile(...)` works.
    ScriptResult run(const std::string& body, double timeout_seconds = 20);
    // Starts `body` like run() and returns at once. For a script that opens one of the page's
    // dialogs: the engine may answer it only once the dialog is closed, and a test that waits for
    // that answer would wait for ever; it waits for the dialog instead.
    std::shared_ptr<const StartedScript> start_script(const std::string& body);

    gtk::Host& host() { return *host_; }

  private:
    std::unique_ptr<gtk::Host> host_;
};

std::string read_file(const std::filesystem::path& path);

// Waits until the page has read its stores (the app root's `data-ready`), failing the test when
// it has not within `timeout_seconds`.
void wait_ready(AppSession& app, double timeout_seconds = 10);
// start() then wait_ready().
void start_ready(AppSession& app, double timeout_seconds = 10);

// A page script: opens the first note of the list and types `text` (no quote or backslash) at
// the end of its body with the engine's own editing command, so the body's 400 ms save is pending
// when it returns; it returns whether the body then holds `text`.
std::string type_into_first_note(const std::string& text);

// Types `text` into the first note (type_into_first_note) and then, in the same turn of the page,
// evaluates `dialog`, a script expression that opens one of the page's dialogs; returns once the
// host shows that dialog. The dialog blocks the page's script, the pending save of the body
// included. Fails the test when the typing fails or no dialog comes up within `timeout_seconds`.
void type_then_open_dialog(AppSession& app, const std::string& text, const std::string& dialog,
                           double timeout_seconds = 20);

// A page script: the names in the note list, top to bottom.
inline constexpr const char* kListNamesScript = R"JS(
  return [...document.querySelectorAll('#fileList .file-item .file-name')].map((e) => e.textContent);
)JS";

}  // namespace pellimo::e2e
