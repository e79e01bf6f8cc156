#include "harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pellimo::e2e {

namespace {

TempWorld g_world;

void set_env(const char* name, const fs::path& value) {
    ::setenv(name, value.c_str(), 1);
}

// Builds the temporary home and points the environment at it. Must run before anything asks
// GLib for a user folder, because GLib keeps the first answer for the life of the process.
void make_world() {
    std::string pattern = (fs::temp_directory_path() / "pellimo-e2e-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_world.root = pattern;
    g_world.home = g_world.root / "home";
    g_world.documents = g_world.home / "My Documents";
    g_world.downloads = g_world.home / "My Downloads";
    g_world.data = g_world.home / ".local" / "share";
    const fs::path config = g_world.home / ".config";
    const fs::path runtime = g_world.root / "runtime";
    fs::create_directories(config);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The folders are named in user-dirs.dirs only; the host must find them there.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n"
                                             << "XDG_DOWNLOAD_DIR=\"$HOME/My Downloads\"\n";
    set_env("HOME", g_world.home);
    set_env("XDG_CONFIG_HOME", config);
    set_env("XDG_DATA_HOME", g_world.data);
    set_env("XDG_CACHE_HOME", g_world.home / ".cache");
    set_env("XDG_STATE_HOME", g_world.home / ".local" / "state");
    set_env("XDG_RUNTIME_DIR", runtime);
    // No session bus: GApplication then runs without claiming its bus name, which it would keep
    // exported after the first host of this process is gone, and a restart could not register.
    // Single-instance behaviour is a matter of the session bus, not of this harness. The address
    // is an abstract socket named after this process's own tree, so no bus answers there, and it
    // names no file: WebKit's sandbox binds the folder of a path address into the web process's
    // namespace, which fails for a folder that does not exist (unless the sandbox is off, as for
    // root). Left unset, GLib would start a bus of its own on the X display.
    const std::string no_bus = "unix:abstract=" + (g_world.root / "no-session-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), 1);
    // Keep the session quiet: no accessibility bus, no portal round trips.
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // WebKit's bubblewrap sandbox cannot set up its namespaces for root inside a container,
    // and CI runs as root. Only this test process turns it off, and only for root: any other
    // user runs the web process sandboxed, as the product always does.
    if (::geteuid() == 0) {
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    }
}

// `data` is a heap copy of the script's shared state, so a script that ends after the test
// stopped waiting for it writes into memory that is still there.
void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<StartedScript>> state(
        static_cast<std::shared_ptr<StartedScript>*>(data));
    ScriptResult& out = (*state)->result;
    GError* raw = nullptr;
    auto value = gtk::GRef<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    gtk::GErrorPtr error(raw);
    if (error) {
        out.error = error->message;
    } else if (!value || jsc_value_is_undefined(value.get())) {
        out.ok = true;
        out.json = "undefined";
    } else {
        gtk::GChars json(jsc_value_to_json(value.get(), 0));
        out.ok = true;
        out.json = json ? json.get() : "undefined";
    }
    (*state)->done = true;
}

std::shared_ptr<StartedScript> call_in_page(WebKitWebView* view, const std::string& body,
                                            GCancellable* cancel) {
    auto state = std::make_shared<StartedScript>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, cancel, on_script_done,
                                                   new std::shared_ptr<StartedScript>(state));
    return state;
}

}  // namespace

const TempWorld& world() {
    return g_world;
}

bool wait_until(const std::function<bool()>& cond, double timeout_seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return cond();
        }
        // Sleeps in poll() until something happens, but wakes at least every 20 ms to look.
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(
            tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

AppSession::~AppSession() {
    if (host_ && host_->window() && !host_->finished()) {
        close();
    }
    host_.reset();
    // Let the web engine finish tearing down the view it was given.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void AppSession::start() {
    ASSERT_FALSE(host_ && !host_->finished()) << "already running";
    host_.reset();
    try {
        host_ = std::make_unique<gtk::Host>();
        host_->start();
    } catch (const std::exception& e) {
        FAIL() << "the host did not start: " << e.what();
    }
    ASSERT_TRUE(wait_until([&] { return host_->page_loaded() || !host_->load_error().empty(); }))
        << "the page did not load";
    ASSERT_EQ(host_->load_error(), "");
}

void AppSession::close() {
    ASSERT_TRUE(host_);
    gtk_window_close(host_->window());
    ASSERT_TRUE(wait_until([&] { return host_->finished(); })) << "the host did not finish";
}

void AppSession::restart() {
    ASSERT_NO_FATAL_FAILURE(close());
    host_.reset();
    ASSERT_NO_FATAL_FAILURE(start());
}

ScriptResult AppSession::run(const std::string& body, double timeout_seconds) {
    gtk::GRef<GCancellable> cancel = gtk::GRef<GCancellable>::adopt(g_cancellable_new());
    const auto script = call_in_page(host_->web_view(), body, cancel.get());
    if (!wait_until([&] { return script->done; }, timeout_seconds)) {
        g_cancellable_cancel(cancel.get());
        wait_until([&] { return script->done; }, 5);
        return ScriptResult{false, {}, "script timed out"};
    }
    return script->result;
}

std::shared_ptr<const StartedScript> AppSession::start_script(const std::string& body) {
    return call_in_page(host_->web_view(), body, nullptr);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void wait_ready(AppSession& app, double timeout_seconds) {
    const int rounds = static_cast<int>(timeout_seconds * 40);  // one round every 25 ms
    auto ready = app.run("for (let i = 0; i < " + std::to_string(rounds) +
                             " && document.getElementById('app').dataset.ready !== 'true'; i++)"
                             "  await new Promise((r) => setTimeout(r, 25));"
                             "return document.getElementById('app').dataset.ready === 'true';",
                         timeout_seconds + 10);
    ASSERT_TRUE(ready.ok) << ready.error;
    ASSERT_EQ(ready.json, "true");
}

void start_ready(AppSession& app, double timeout_seconds) {
    ASSERT_NO_FATAL_FAILURE(app.start());
    ASSERT_NO_FATAL_FAILURE(wait_ready(app, timeout_seconds));
}

std::string type_into_first_note(const std::string& text) {
    return R"JS(
      document.querySelector('#fileList .file-item').click();
      const body = document.getElementById('contentEditor');
      body.focus();
      const range = document.createRange();
      range.selectNodeContents(body);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand('insertText', false, ')JS" +
           text + R"JS(');
      return body.textContent.includes(')JS" +
           text + "');";
}

void type_then_open_dialog(AppSession& app, const std::string& text, const std::string& dialog,
                           double timeout_seconds) {
    // The dialog's timer runs after the typing, before the body's save, whose timer is longer.
    // The engine may send the script's answer only after that timer, so the answer can come once
    // the dialog is closed: the wait is for the dialog, or for a typing that failed.
    const auto typed =
        app.start_script("setTimeout(() => { " + dialog + "; }, 0);" + type_into_first_note(text));
    ASSERT_TRUE(wait_until(
        [&] {
            return app.host().script_dialog() != nullptr ||
                   (typed->done && typed->result.json != "true");
        },
        timeout_seconds))
        << "no dialog came up";
    ASSERT_FALSE(typed->done && typed->result.json != "true")
        << "the typing failed: " << (typed->result.ok ? typed->result.json : typed->result.error);
}

}  // namespace pellimo::e2e

int main(int argc, char** argv) {
    pellimo::e2e::make_world();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    if (!::getenv("PELLIMO_E2E_KEEP")) {
        fs::remove_all(pellimo::e2e::world().root, ec);
    } else {
        std::fprintf(stderr, "kept %s\n", pellimo::e2e::world().root.c_str());
    }
    return status;
}
