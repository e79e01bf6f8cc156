// The user's paths in the real window: the host (the same code as the `pellimo` executable, run in
// this process) with WebKitGTK, under an X server, on the generated stores of bench/stores.mjs.
// Every figure is printed next to an anchor measured in the same run.
//
// CPU is read per thread from /proc/<pid>/task/<tid>/schedstat (nanoseconds on the CPU): the web
// process's main thread, where the page's script, style and layout run, and this process's main
// thread, the host's GTK main thread (which also carries this benchmark's own driving, the same
// for a figure and its anchor). Keystroke to disk is the time from the key to the rename of
// pellimo_data.json holding it, seen through inotify.
//
// Usage: window_bench <stores dir> [case regex]   (under xvfb-run; `make bench` does both)
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/contract.h"
#include "core/store_files.h"
#include "gtk/bridge.h"
#include "gtk/gref.h"
#include "gtk/host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pellimo::gtk::GRef;

namespace {

fs::path g_root, g_documents, g_data;

void make_world() {
    std::string pattern = (fs::temp_directory_path() / "pellimo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_root = pattern;
    const fs::path home = g_root / "home";
    g_documents = home / "Documents";
    g_data = home / ".local" / "share";
    const fs::path config = home / ".config";
    const fs::path runtime = g_root / "runtime";
    fs::create_directories(config);
    fs::create_directories(runtime);
    fs::create_directories(g_documents);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", g_data.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellimo-bench-no-bus", 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // WebKit's sandbox cannot set up its namespaces for root in a container.
    if (::geteuid() == 0)
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Nanoseconds one thread has run.
long long thread_ns(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

// Nanoseconds all threads of a process have run (utime + stime, in clock ticks).
double process_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Children of this process whose command starts with `prefix`.
std::vector<pid_t> children(const char* prefix) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && comm.rfind(prefix, 0) == 0)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

void spin_once(int timeout_ms) {
    GSource* tick = g_timeout_source_new(timeout_ms);
    g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
}

bool wait_until(const std::function<bool()>& cond, double seconds = 60) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (Clock::now() > end)
            return cond();
        spin_once(5);
    }
    return true;
}

void spin_for(double ms) {
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (Clock::now() < end)
        spin_once(5);
}

struct Result {
    bool ok = false;
    std::string json;
};

// Runs `body` as an async function in the view and waits for its JSON result.
Result run(WebKitWebView* view, const std::string& body, double seconds = 120) {
    struct Out {
        bool done = false;
        Result r;
    } out;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(v), res, &err);
            if (err) {
                o->r.json = err->message;
                g_error_free(err);
            } else {
                char* json = value ? jsc_value_to_json(value, 0) : nullptr;
                o->r.ok = true;
                o->r.json = json ? json : "undefined";
                g_free(json);
            }
            if (value)
                g_object_unref(value);
            o->done = true;
        },
        &out);
    if (!wait_until([&] { return out.done; }, seconds))
        std::fprintf(stderr, "script timed out: %.60s\n", body.c_str());
    return out.r;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const std::string& what, double value, const std::string& anchor_name, double anchor,
            const std::string& note = "") {
    std::printf("%s: %.1f ms | %s: %.1f ms | ratio %.2f%s%s\n", what.c_str(), value,
                anchor_name.c_str(), anchor, anchor > 0 ? value / anchor : 0.0,
                note.empty() ? "" : " | ", note.c_str());
    std::fflush(stdout);
}

// Watches the Documents folder for files renamed into it.
class RenameWatch {
  public:
    RenameWatch() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, g_documents.c_str(), IN_MOVED_TO);
    }
    ~RenameWatch() { ::close(fd_); }
    // Drains the events; true when pellimo_data.json was renamed into place.
    bool data_renamed() {
        alignas(inotify_event) char buf[4096];
        bool seen = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                return seen;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len && std::strcmp(ev->name, "pellimo_data.json") == 0)
                    seen = true;
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

  private:
    int fd_ = -1;
};

// One run of the host with a given store in the Documents folder and fresh web data.
class Session {
  public:
    explicit Session(const fs::path& store, bool fresh_data = true) {
        if (fresh_data)
            fs::remove_all(g_data / "pellimo");
        if (!store.empty())
            fs::copy_file(store, g_documents / "pellimo_data.json",
                          fs::copy_options::overwrite_existing);
        fs::remove(g_documents / "pellimo_categories.json");
        fs::remove(g_documents / "pellimo_data.json.bak");
        fs::remove(g_documents / "pellimo_categories.json.bak");
        start_ = Clock::now();
        host_ = std::make_unique<pellimo::gtk::Host>();
        host_->start();
        wait_until([&] { return host_->page_loaded() || !host_->load_error().empty(); });
    }
    ~Session() {
        if (host_ && !host_->finished())
            close();
        host_.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    WebKitWebView* view() { return host_->web_view(); }
    Result js(const std::string& body) { return run(view(), body); }
    // Waits until the list is drawn; returns ms since the host was created.
    double wait_drawn() {
        wait_until([&] {
            auto r = js("return document.getElementById('app')?.dataset.ready === 'true' && "
                        "!!document.querySelector('#fileList .file-item');");
            return r.ok && r.json == "true";
        });
        return ms_since(start_);
    }
    // Waits until the list is complete: a row for every note of the view, or for a long list
    // (which draws only the rows around the view) a height that holds them all. Returns ms
    // since the host was created.
    double wait_list_complete() {
        wait_until(
            [&] {
                // A long list draws the rows around the view only; it is complete when its
                // height holds every row (and, for a short one, when every row is there).
                auto r = js("const n = JSON.parse(storageCache['pellimo_data.json'])"
                            ".filter((f) => !f.trashed).length; "
                            "const list = document.getElementById('fileList'); "
                            "const rows = list.querySelectorAll('.file-item'); "
                            "return rows.length >= n || (rows.length > 0 && "
                            "list.scrollHeight >= n * rows[0].offsetHeight);");
                return r.ok && r.json == "true";
            },
            300);
        return ms_since(start_);
    }
    void close() {
        gtk_window_close(host_->window());
        wait_until([&] { return host_->finished(); }, 60);
    }
    pid_t web_pid() {
        if (!web_pid_) {
            auto pids = children("WebKitWebProces");
            // The newest one belongs to this session's view.
            if (!pids.empty())
                web_pid_ = *std::max_element(pids.begin(), pids.end());
        }
        return web_pid_;
    }
    double web_ms() { return thread_ns(web_pid(), web_pid()) / 1e6; }
    static double host_ms() { return thread_ns(::getpid(), ::getpid()) / 1e6; }

  private:
    Clock::time_point start_;
    std::unique_ptr<pellimo::gtk::Host> host_;
    pid_t web_pid_ = 0;
};

// Waits for the page to be quiet: a frame, then `ms` of timers.
const char* kSettle = R"JS(
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  await new Promise((r) => setTimeout(r, %d));
  return 0;
)JS";
std::string settle(int ms) {
    char buf[256];
    std::snprintf(buf, sizeof buf, kSettle, ms);
    return buf;
}

// A key into an input: the value changes and an input event fires, as typing does.
std::string key_into(const char* id, char ch) {
    return std::string("const el = document.getElementById('") + id + "'); el.focus(); el.value += '" +
           ch + "'; el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: "
                "'insertText', data: '" + ch + "'})); return 0;";
}

const char* kAddPlain = R"JS(
  const plain = document.createElement('input');
  plain.id = 'benchPlain';
  plain.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:99999';
  document.body.append(plain);
  return 0;
)JS";

struct Cpu {
    double web = 0, host = 0;
};

// Per-key CPU of the web process's and the host's main threads for keys typed into `id`, one
// every `gap_ms`, with what the burst leaves pending (a trailing save) counted in.
Cpu keys_cpu(Session& s, const char* id, int keys, int gap_ms, int tail_ms) {
    s.js(settle(300));
    const double w0 = s.web_ms(), h0 = Session::host_ms();
    for (int i = 0; i < keys; ++i) {
        s.js(key_into(id, static_cast<char>('a' + i % 26)));
        s.js(settle(gap_ms));
    }
    s.js(settle(tail_ms));
    return {(s.web_ms() - w0) / keys, (Session::host_ms() - h0) / keys};
}

// ms from a title key until pellimo_data.json holding it is renamed into place; median of `n`.
double key_to_disk(Session& s, int n) {
    RenameWatch watch;
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        s.js(settle(600));
        watch.data_renamed();
        const std::string marker = "Zq" + std::to_string(i) + "x";
        const auto t0 = Clock::now();
        s.js("const el = document.getElementById('titleInput'); el.value = '" + marker +
             "'; el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: "
             "'insertText'})); return 0;");
        double at = -1;
        wait_until(
            [&] {
                if (!watch.data_renamed())
                    return false;
                const double t = ms_since(t0);
                if (read_file(g_documents / "pellimo_data.json").find(marker) == std::string::npos)
                    return false;
                at = t;
                return true;
            },
            30);
        if (at >= 0)
            times.push_back(at);
    }
    return median(times);
}

// write + fsync + rename of `bytes` in the Documents folder, ms (median of 3).
double write_fsync_rename(const std::string& bytes) {
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        const fs::path tmp = g_documents / "anchor.tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
        ::fsync(fd);
        ::close(fd);
        fs::rename(tmp, g_documents / "anchor.json");
        t.push_back(ms_since(t0));
    }
    fs::remove(g_documents / "anchor.json");
    return median(t);
}

// A copy of `bytes` in memory, ms.
double copy_ms(const std::string& bytes) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        std::string copy(bytes);
        asm volatile("" : : "r"(copy.data()) : "memory");
        t.push_back(ms_since(t0));
    }
    return median(t);
}

// The page's pause after a title key before its held save (TYPING_WRITE_MS).
constexpr double kTypingPauseMs = 150;

// The store text posted to the host's message handler with an operation the host refuses, and
// the refusal awaited, ms (median of 3): the engine's copy of the text to the host process and
// its conversion there into a value the handler can read.
double text_round_trip_ms(Session& s) {
    auto r = s.js(R"JS(
      const handler = window.webkit.messageHandlers.pellimoHost;
      const text = storageCache['pellimo_data.json'];
      const t = [];
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        await handler.postMessage({ op: 'none', text }).catch(() => 0);
        t.push(performance.now() - t0);
      }
      return t.sort((a, b) => a - b)[1];
    )JS");
    return r.ok ? std::atof(r.json.c_str()) : 0;
}

double stringify_ms(Session& s) {
    auto r = s.js(R"JS(
      const store = JSON.parse(storageCache['pellimo_data.json']);
      const t = [];
      for (let i = 0; i < 3; i++) { const t0 = performance.now(); JSON.stringify(store); t.push(performance.now() - t0); }
      return t.sort((a, b) => a - b)[1];
    )JS");
    return r.ok ? std::atof(r.json.c_str()) : 0;
}

void open_row(Session& s, int nth) {
    s.js("document.querySelector('#fileList .file-item:nth-child(" + std::to_string(nth) +
         ")').click(); return 0;");
}

// One pellimoHost.writeTextFile of the store's text as it stands, the way every save hands the
// text over: the least any save of this store costs the web process and the host (the contract
// takes the whole text). CPU of both main threads, median of 3.
Cpu handoff_cpu(Session& s) {
    std::vector<double> w, h;
    for (int i = 0; i < 3; ++i) {
        s.js(settle(300));
        const double w0 = s.web_ms(), h0 = Session::host_ms();
        s.js("pellimoHost.writeTextFile('pellimo_data.json', storageCache['pellimo_data.json'], "
             "pellimoHost.dirs.documents); return 0;");
        s.js(settle(300));
        w.push_back(s.web_ms() - w0);
        h.push_back(Session::host_ms() - h0);
    }
    return {median(w), median(h)};
}

void bench_typing(const fs::path& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    const double complete = s.wait_list_complete();
    std::printf("[%s] the whole list placed %.0f ms after the host was created\n", name.c_str(),
                complete);
    s.js(kAddPlain);
    open_row(s, 3);
    s.js(settle(800));
    const std::string bytes = read_file(stores / name);
    const Cpu plain = keys_cpu(s, "benchPlain", 10, 80, 500);
    const Cpu title = keys_cpu(s, "titleInput", 10, 80, 1200);
    const double json = stringify_ms(s);
    const std::string tag = "[" + name + "] ";
    report(tag + "title keystroke, web main thread", title.web, "plain input key", plain.web);
    report(tag + "title keystroke, web main thread", title.web, "one JSON.stringify", json);
    report(tag + "title keystroke, host main thread", title.host, "plain input key", plain.host);
    report(tag + "title keystroke, host main thread", title.host, "a copy of the bytes",
           copy_ms(bytes));
    const double to_disk = key_to_disk(s, 5);
    const double written = write_fsync_rename(bytes);
    report(tag + "title key to the file renamed on disk", to_disk,
           "write+fsync+rename of the same bytes", written);
    // What any save of this store pays on its way to the disk through the host's channel: the
    // store text posted to the host's message handler (the engine copies it across processes)
    // and the host's answer back; the host refuses the message at once, so it converts and
    // writes nothing. With the typing pause, one stringify and the write, this is the floor of
    // key-to-disk here.
    const double channel = text_round_trip_ms(s);
    report(tag + "title key to the file renamed on disk", to_disk,
           "pause + one JSON.stringify + the text's round trip to the host + write+fsync+rename",
           kTypingPauseMs + json + channel + written,
           "round trip " + std::to_string(static_cast<int>(channel)) + " ms");

    // The body: a burst of keys through the editing command, then the save after the last one.
    s.js("document.getElementById('contentEditor').focus(); return 0;");
    s.js(settle(800));
    const double w0 = s.web_ms(), h0 = Session::host_ms();
    for (int i = 0; i < 10; ++i) {
        s.js("document.execCommand('insertText', false, 'k'); return 0;");
        s.js(settle(50));
    }
    const double wk = s.web_ms(), hk = Session::host_ms();
    s.js(settle(1200));
    const double ws = s.web_ms() - wk, hs = Session::host_ms() - hk;
    report(tag + "body keystroke, web main thread", (wk - w0) / 10, "plain input key", plain.web);
    report(tag + "body save after the last key, web main thread", ws, "one JSON.stringify", json);
    const Cpu hand = handoff_cpu(s);
    report(tag + "body save after the last key, web main thread", ws,
           "writeTextFile of the same text alone", hand.web);
    report(tag + "body save after the last key, host main thread", hs,
           "writeTextFile of the same text alone", hand.host);
    report(tag + "body save after the last key, host main thread", hs, "plain input key",
           plain.host, "host " + std::to_string(static_cast<int>(hk - h0)) + " ms over the keys");
}

void bench_switch(const fs::path& stores) {
    Session s(stores / "notes1k-10mb.json");
    s.wait_drawn();
    open_row(s, 2);
    s.js(settle(500));
    std::vector<double> sw, plain;
    for (int i = 0; i < 6; ++i) {
        s.js(settle(200));
        const double w0 = s.web_ms();
        open_row(s, 1 + i % 2);
        s.js(settle(200));
        sw.push_back(s.web_ms() - w0);
    }
    s.js(R"JS(
      const box = document.createElement('div');
      box.id = 'benchBox';
      box.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:600px;overflow:auto;z-index:99998;background:#fff';
      document.body.append(box);
      const store = JSON.parse(storageCache['pellimo_data.json']);
      window.__benchBodies = [store[0].content, store[1].content];
      return 0;
    )JS");
    for (int i = 0; i < 6; ++i) {
        s.js(settle(200));
        const double w0 = s.web_ms();
        s.js("document.getElementById('benchBox').innerHTML = window.__benchBodies[" +
             std::to_string(i % 2) + "]; return 0;");
        s.js(settle(200));
        plain.push_back(s.web_ms() - w0);
    }
    report("[notes1k-10mb.json] switching between two notes with 10 pictures, web main thread",
           median(sw), "same markup into a plain element", median(plain));
}

void bench_search(const fs::path& stores) {
    Session s(stores / "notes10k-10mb.json");
    s.wait_drawn();
    s.wait_list_complete();
    s.js(kAddPlain);
    const Cpu plain = keys_cpu(s, "benchPlain", 8, 60, 100);
    // "note 12", as typed, and back.
    const char* steps[] = {"n", "no", "not", "note", "note ", "note 1", "note 12", "note 1", "note", ""};
    std::vector<double> t;
    for (const char* v : steps) {
        s.js(settle(60));
        const double w0 = s.web_ms();
        s.js(std::string("const el = document.getElementById('searchInput'); el.value = '") + v +
             "'; el.dispatchEvent(new InputEvent('input', {bubbles: true})); return 0;");
        s.js(settle(0));
        t.push_back(s.web_ms() - w0);
    }
    report("[notes10k-10mb.json] search keystroke to the list drawn, web main thread", median(t),
           "plain input key", plain.web);

    // Scrolling the whole list: a step of a wheel turn, and a jump as when the scroll bar is
    // dragged, each to the frame drawn.
    const auto scroll_steps = [&](const char* next) {
        std::vector<double> ts;
        for (int i = 0; i < 12; ++i) {
            s.js(settle(60));
            const double w0 = s.web_ms();
            s.js(std::string("const l = document.getElementById('fileList'); l.scrollTop = ") +
                 next + "; return 0;");
            s.js(settle(0));
            ts.push_back(s.web_ms() - w0);
        }
        return median(ts);
    };
    report("[notes10k-10mb.json] list scrolled by 300 px, web main thread",
           scroll_steps("l.scrollTop + 300"), "plain input key", plain.web);
    report("[notes10k-10mb.json] list scrolled to a far place, web main thread",
           scroll_steps("(l.scrollTop + l.scrollHeight * 0.37) % l.scrollHeight"),
           "plain input key", plain.web);
}

// Searching inside bodies: "重点" is in every body and no name; "重点x" misses, so every body is
// scanned. At 100 notes and at 10,000 with 50 MB of pictures; and the web main thread's work
// after the list is first drawn until quiet (the bodies' plain texts are made then) against its
// start-up to that drawing.
void bench_body_search(const fs::path& stores) {
    const char* steps[] = {"重", "重点", "重点x", "重点", "重", ""};
    double at100 = 0;
    for (const char* name : {"notes100.json", "notes10k-50mb.json"}) {
        Session s(stores / name);
        s.wait_drawn();
        const double start = s.web_ms();
        s.js(settle(1500));
        const double after = s.web_ms() - start;
        s.wait_list_complete();
        s.js(kAddPlain);
        const Cpu plain = keys_cpu(s, "benchPlain", 8, 60, 100);
        std::vector<double> t;
        for (const char* v : steps) {
            s.js(settle(60));
            const double w0 = s.web_ms();
            s.js(std::string("const el = document.getElementById('searchInput'); el.value = '") + v +
                 "'; el.dispatchEvent(new InputEvent('input', {bubbles: true})); return 0;");
            s.js(settle(0));
            t.push_back(s.web_ms() - w0);
        }
        const std::string tag = std::string("[") + name + "] ";
        report(tag + "body search keystroke to the list drawn, web main thread", median(t),
               "plain input key", plain.web);
        if (std::string(name) == "notes100.json") {
            at100 = median(t);
            continue;
        }
        report(tag + "body search keystroke vs the same at 100 notes", median(t),
               "notes100.json", at100);
        report(tag + "web main thread after the list is drawn until quiet (plain texts made)",
               after, "start-up to the list drawn, web main thread", start);
    }
}

// One start-up's cost: wall time to the first drawing, CPU of every process it started and of
// this process, and the main threads of its web process and of this process (the GTK main
// thread, which the host shares with the benchmark's polling).
struct StartCost {
    double wall = 0, cpu = 0, web_main = 0, host_main = 0;
};

// Measures what `start` costs until `drawn` holds; `start` returns once the window is up.
template <typename Start, typename Drawn>
StartCost measure_start(Start&& start, Drawn&& drawn) {
    const double h0 = process_ms(::getpid());
    const double hm0 = Session::host_ms();
    const auto before = children("WebKit");
    const auto t0 = Clock::now();
    start();
    wait_until(drawn);
    StartCost c;
    c.wall = ms_since(t0);
    double web = 0;
    for (pid_t p : children("WebKit")) {
        if (std::find(before.begin(), before.end(), p) != before.end())
            continue;
        web += process_ms(p);
        std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) == 0)
            c.web_main = thread_ns(p, p) / 1e6;
    }
    c.cpu = process_ms(::getpid()) - h0 + web;
    c.host_main = Session::host_ms() - hm0;
    return c;
}

// A bare window of its own web context showing `html`; with `bridge`, window.pellimoHost is
// installed as the host installs it (the same script, message handler and store worker), and
// the page is loaded at the host's origin, where the script is injected.
class BareWindow {
  public:
    BareWindow(const std::string& html, bool bridge) {
        ctx_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
        session_ = GRef<WebKitNetworkSession>::adopt(webkit_network_session_new(
            (g_root / "bare-data").c_str(), (g_root / "bare-cache").c_str()));
        content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        if (bridge) {
            store_ = std::make_unique<pellimo::StoreFiles>(g_documents);
            // As the host does when it opens its window.
            store_->read_ahead("pellimo_data.json", "documents");
            bridge_ = std::make_unique<pellimo::gtk::Bridge>(
                content_.get(), [this](bool is_object, const pellimo::core::MessageField& field,
                                       pellimo::core::HostReply reply,
                                       const pellimo::core::MessageText& text) {
                    pellimo::core::serve_host_request(
                        *store_, pellimo::core::parse_host_request(is_object, field, &text),
                        std::move(reply));
                });
        }
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx_.get(),
                                             "network-session", session_.get(),
                                             "user-content-manager", content_.get(), nullptr));
        win_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(win_), 1100, 740);
        gtk_window_set_child(GTK_WINDOW(win_), GTK_WIDGET(view_));
        gtk_window_present(GTK_WINDOW(win_));
        webkit_web_view_load_html(view_, html.c_str(),
                                  bridge ? "pellimo://app/bare.html" : "about:blank");
    }
    ~BareWindow() {
        gtk_window_destroy(GTK_WINDOW(win_));
        bridge_.reset();
        store_.reset();
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    bool shows_line() {
        auto r = run(view_, "return document.readyState === 'complete' && "
                            "!!document.querySelector('p');");
        return r.ok && r.json == "true";
    }

  private:
    GRef<WebKitWebContext> ctx_;
    GRef<WebKitNetworkSession> session_;
    GRef<WebKitUserContentManager> content_;
    std::unique_ptr<pellimo::StoreFiles> store_;
    std::unique_ptr<pellimo::gtk::Bridge> bridge_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* win_ = nullptr;
};

const char* kBarePage = "<!doctype html><body><p>Pellimo</p></body>";
// Reads the store through pellimoHost, parses it once, then shows the line.
const char* kReadingPage = R"HTML(<!doctype html><body><script>
  pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents).then((text) => {
    const notes = JSON.parse(text);
    const p = document.createElement('p');
    p.textContent = 'Pellimo ' + notes.length;
    document.body.append(p);
  });
</script></body>)HTML";

// Start-up to the list drawn, against two anchors of the same run: a bare WebKitGTK window
// showing a line of text, and a bare window whose page reads the same store file through the
// host's pellimoHost.readTextFile, parses it once and then shows a line: the floor any page pays
// for reading its store here.
void bench_startup(const fs::path& stores, const std::string& name) {
    std::vector<StartCost> app, bare, reading;
    for (int round = 0; round < 3; ++round) {
        {
            std::unique_ptr<BareWindow> w;
            bare.push_back(measure_start([&] { w = std::make_unique<BareWindow>(kBarePage, false); },
                                         [&] { return w->shows_line(); }));
        }
        spin_for(300);
        {
            fs::copy_file(stores / name, g_documents / "pellimo_data.json",
                          fs::copy_options::overwrite_existing);
            std::unique_ptr<BareWindow> w;
            reading.push_back(
                measure_start([&] { w = std::make_unique<BareWindow>(kReadingPage, true); },
                              [&] { return w->shows_line(); }));
        }
        spin_for(300);
        {
            std::unique_ptr<Session> s;
            StartCost c = measure_start(
                [&] { s = std::make_unique<Session>(stores / name); },
                [&] {
                    auto r = s->js("return document.getElementById('app')?.dataset.ready === "
                                   "'true' && !!document.querySelector('#fileList .file-item');");
                    return r.ok && r.json == "true";
                });
            app.push_back(c);
        }
        spin_for(300);
    }
    auto med = [](const std::vector<StartCost>& v, double StartCost::*field) {
        std::vector<double> x;
        for (const auto& c : v)
            x.push_back(c.*field);
        return median(x);
    };
    const std::string tag = "[" + name + "] start-up to the list drawn";
    const std::pair<const char*, double StartCost::*> fields[] = {
        {"wall", &StartCost::wall},
        {"CPU, all processes", &StartCost::cpu},
        {"web process main thread", &StartCost::web_main},
        {"host main thread", &StartCost::host_main},
    };
    for (const auto& [what, field] : fields) {
        report(tag + " (" + what + ")", med(app, field), "a bare WebKitGTK window", med(bare, field));
        report(tag + " (" + what + ")", med(app, field), "a bare window reading + parsing the store",
               med(reading, field));
    }
}

// Closing right after an edit: the edit must be in the file afterwards.
void bench_close(const fs::path& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    open_row(s, 3);
    s.js(settle(800));
    s.js("const el = document.getElementById('titleInput'); el.value = 'Closing edit 42'; "
         "el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'})); "
         "document.getElementById('contentEditor').focus(); "
         "document.execCommand('insertText', false, 'body edit 42'); return 0;");
    const auto t0 = Clock::now();
    s.close();
    const double ms = ms_since(t0);
    const std::string text = read_file(g_documents / "pellimo_data.json");
    const bool title = text.find("Closing edit 42") != std::string::npos;
    const bool body = text.find("body edit 42") != std::string::npos;
    std::printf("[%s] closing right after an edit: title %s, body %s, closed in %.0f ms\n",
                name.c_str(), title ? "kept" : "LOST", body ? "kept" : "LOST", ms);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench <stores dir> [case regex]\n");
        return 2;
    }
    const fs::path stores = fs::absolute(argv[1]);
    const std::regex only(argc > 2 ? argv[2] : ".*");
    make_world();
    gtk_init();
    std::printf("window benchmarks in WebKitGTK (ms; ratio = value / anchor of the same run)\n");
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"typing-10mb", [&] { bench_typing(stores, "notes1k-10mb.json"); }},
        {"typing-50mb", [&] { bench_typing(stores, "notes1k-50mb.json"); }},
        {"typing-10k", [&] { bench_typing(stores, "notes10k-10mb.json"); }},
        {"switch", [&] { bench_switch(stores); }},
        {"search-10k", [&] { bench_search(stores); }},
        {"body-search", [&] { bench_body_search(stores); }},
        {"startup-1k", [&] { bench_startup(stores, "notes1k-10mb.json"); }},
        {"startup-10k", [&] { bench_startup(stores, "notes10k-10mb.json"); }},
        {"close-50mb", [&] { bench_close(stores, "notes1k-50mb.json"); }},
    };
    for (const auto& [name, fn] : cases) {
        if (!std::regex_search(name, only))
            continue;
        try {
            fn();
        } catch (const std::exception& e) {
            std::printf("%s: failed: %s\n", name.c_str(), e.what());
        }
    }
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
