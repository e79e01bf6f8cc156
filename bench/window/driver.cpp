/*
 * Runs the real host, or a bare web view, inside a throwaway home and measures CPU time, wall time
 * and file renames from this same process. make_world() comes first, because sessions, rename
 * watches and the disk anchor use the folders it sets. Scripts and waits work by turning the
 * default GLib main context on the calling thread, so the host keeps working while a benchmark
 * waits, and one wait can run inside another. CPU figures are differences between two readings of
 * /proc counters, taken around a script or a start-up.
 */
#include "driver.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/contract.h"
#include "gtk/rendering.h"

namespace bench {

fs::path g_root, g_documents, g_data;

// Has to run before GTK or the host starts: GLib looks up the home and user folders once and keeps
// the answer, so a later change of HOME would not reach it.
void make_world() {
    std::string pattern = (fs::temp_directory_path() / "pellimo-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards `pattern` holds the name of the folder that
    // was made.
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
    // The XDG rules ask for a runtime folder that only its owner can enter, hence mode 0700
    // whatever the umask left.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // GLib finds the Documents folder through this file. The temporary stream closes at the end of
    // the statement, so the text is written out before anything reads it.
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

// The first number in schedstat is the time spent on the CPU. A thread that has gone, or pid 0,
// leaves no file to open and reads as 0.
long long thread_ns(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                     "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

double process_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted only from after the last one.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // What follows the name begins at field 3, the state; fields 14 and 15 are user and system
    // time in clock ticks. At 100 ticks a second, 25 + 5 ticks give 300 ms, so this is much
    // coarser than thread_ns().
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

double resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The kernel gives this in kB: a line "VmRSS: 2048 kB" skips the six characters of the
        // label, atof stops at the unit, and the result is 2048 * 1024 = 2097152 bytes.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    }
    return 0;
}

// Walks the numeric folders of /proc and keeps direct children only, by parent pid. The kernel
// cuts a command name to 15 characters, so a prefix must not be longer; this is why callers write
// "WebKitWebProces" without its last letter.
std::vector<pid_t> children(const char* prefix) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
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
        // A process that has ended but is not yet reaped runs no more.
        if (state == "Z" || state == "X")
            continue;
        if (ppid == ::getpid() && comm.rfind(prefix, 0) == 0)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// The blocking iteration would sleep for as long as no event came, so a one-shot timer bounds it.
// If something else wakes the loop first, the timer is still pending and has to be destroyed here,
// or it would fire in a later turn.
void spin_once(int timeout_ms) {
    GSource* tick = g_timeout_source_new(static_cast<guint>(timeout_ms));
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
}

// The condition is tested before any waiting and once more after the deadline, so it may be called
// many times and must bear that. A condition that runs a script waits inside this wait with its
// own limit, so the whole can last longer than `seconds`.
bool wait_until(const std::function<bool()>& cond, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (Clock::now() > end)
            return cond();
        spin_once(5);
    }
    return true;
}

void spin_for(double ms) {
    spin_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double, std::milli>(ms)));
}

void spin_until(Clock::time_point t) {
    while (Clock::now() < t) {
        const double left = std::chrono::duration<double, std::milli>(t - Clock::now()).count();
        // Steps of 1 to 5 ms keep the wait close to its target. With 0.4 ms left the cast gives 0,
        // which is raised to 1, so the end can be overshot by a fraction of a millisecond.
        spin_once(std::clamp(static_cast<int>(left), 1, 5));
    }
}

// WebKit wraps `body` in an async function, so scripts may use await and hand back a value with
// return. The answer arrives through the main context, which wait_until() turns until `done` is
// set.
Result run(WebKitWebView* view, const std::string& body, double seconds) {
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
                // On failure `json` carries the error message instead of a result, so callers have
                // to look at `ok` first.
                o->r.json = err->message;
                g_error_free(err);
            } else {
                char* json = value ? jsc_value_to_json(value, 0) : nullptr;
                o->r.ok = true;
                // A script whose value has no JSON form yields the text "undefined" with `ok`
                // still true.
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

// Takes its own copy to sort. With an even count it picks the upper of the two middle values: 1,
// 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const std::string& what, double value, const std::string& anchor_name, double anchor,
            const std::string& note, const char* unit) {
    // An anchor of 0 prints a ratio of 0.00 instead of dividing by it.
    std::printf("%s: %.1f %s | %s: %.1f %s | ratio %.2f%s%s\n", what.c_str(), value, unit,
                anchor_name.c_str(), anchor, unit, anchor > 0 ? value / anchor : 0.0,
                note.empty() ? "" : " | ", note.c_str());
    std::fflush(stdout);
}

// The source is read on the first call only; the static keeps the value for the rest of the run.
double typing_pause_ms() {
    static const double pause = [] {
        const std::string src =
            read_file(fs::path(PELLIMO_SOURCE_DIR) / "app" / "store" / "persistence.js");
        std::smatch m;
        static const std::regex def(R"(TYPING_WRITE_MS\s*=\s*(\d+))");
        if (std::regex_search(src, m, def))
            return std::stod(m[1].str());
        std::printf("(TYPING_WRITE_MS not found in app/store/persistence.js; taking 150 ms)\n");
        return 150.0;
    }();
    return pause;
}

RenameWatch::RenameWatch() {
    // Non-blocking, so that data_renames() can read until the queue is empty and return.
    // IN_MOVED_TO reports a name arriving in the folder by rename; a file written in place raises
    // no event here.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, g_documents.c_str(), IN_MOVED_TO);
}

RenameWatch::~RenameWatch() {
    ::close(fd_);
}

// Counts and uses up the events queued so far, so the same rename is never reported by two calls.
int RenameWatch::data_renames() {
    alignas(inotify_event) char buf[4096];
    int seen = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            return seen;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            if (ev->len && std::strcmp(ev->name, "pellimo_data.json") == 0)
                ++seen;
            // Events vary in length: a fixed header, then `len` bytes of name including its
            // padding. The next one starts right after both.
            p += sizeof(inotify_event) + ev->len;
        }
    }
}

namespace {

// The notes of a store's text that are not in the trash. Outside a JSON string a field's name
// stands in plain quotes; inside one every quote is escaped, so this count is exact.
int count_listed(const std::string& text) {
    int n = 0;
    for (size_t at = text.find("\"trashed\":false"); at != std::string::npos;
         at = text.find("\"trashed\":false", at + 1))
        ++n;
    return n;
}

}  // namespace

// The order matters: the files must be in place before the host starts, and the web processes are
// listed before it so that web_pid() can tell the new one apart. The clock starts just before the
// host is created. An empty `store` path leaves the data file as it is and `listed_` at 0.
Session::Session(const fs::path& store, bool fresh_data) {
    if (fresh_data)
        fs::remove_all(g_data / "pellimo");
    if (!store.empty()) {
        fs::copy_file(store, g_documents / "pellimo_data.json",
                      fs::copy_options::overwrite_existing);
        listed_ = count_listed(read_file(store));
    }
    // Categories and backups from an earlier session would otherwise be there for this host to
    // find.
    fs::remove(g_documents / "pellimo_categories.json");
    fs::remove(g_documents / "pellimo_data.json.bak");
    fs::remove(g_documents / "pellimo_categories.json.bak");
    web_before_ = children("WebKitWebProces");
    start_ = Clock::now();
    host_ = std::make_unique<pellimo::gtk::Host>();
    host_->start();
    // A load error also ends the wait, so a failed start does not use up the full 60 s.
    wait_until([&] { return host_->page_loaded() || !host_->load_error().empty(); });
}

// Closes the window if the benchmark has not, then frees the host and runs what is still queued in
// the main context, so that leftovers do not land in the next session's figures.
Session::~Session() {
    if (host_ && !host_->finished())
        close();
    host_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Needs the ready flag and at least one row, so a list that stays empty waits out the whole limit.
// The time returned includes the polling itself.
double Session::wait_drawn() {
    wait_until([&] {
        auto r =
            js("return document.getElementById('app')?.dataset.ready === 'true' && "
               "!!document.querySelector('#fileList .file-item');");
        return r.ok && r.json == "true";
    });
    return ms_since(start_);
}

double Session::wait_list_complete() {
    const std::string n = std::to_string(listed_);
    wait_until(
        [&] {
            // Either half is enough. For 10,000 notes with rows 40 px high, a list that draws few
            // rows counts as complete once its scroll height reaches 400,000 px. With no listed
            // notes the first half holds at once.
            auto r = js("const n = " + n +
                        "; const list = document.getElementById('fileList'); "
                        "const rows = list.querySelectorAll('.file-item'); "
                        "return rows.length >= n || (rows.length > 0 && "
                        "list.scrollHeight >= n * rows[0].offsetHeight);");
            return r.ok && r.json == "true";
        },
        300);
    return ms_since(start_);
}

void Session::close() {
    gtk_window_close(host_->window());
    wait_until([&] { return host_->finished(); }, 60);
}

pid_t Session::web_pid() {
    // The web process that started with this session's view: process ids wrap around on a busy
    // machine, so the newest is not the one with the highest id.
    if (!web_pid_) {
        // Looked up once and then remembered. Until a new web process appears the result is 0, for
        // which web_ms() reads 0, and the next call looks again.
        for (pid_t p : children("WebKitWebProces"))
            if (std::find(web_before_.begin(), web_before_.end(), p) == web_before_.end())
                web_pid_ = p;
    }
    return web_pid_;
}

double Session::host_ms() {
    // On Linux the main thread's id equals the process id.
    return thread_ns(::getpid(), ::getpid()) / 1e6;
}

// The zero timer set inside the frame callback runs after that callback has returned, so the
// frame's own work is let through before the `ms` pause begins.
std::string settle(int ms) {
    return "await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));\n"
           "await new Promise((r) => setTimeout(r, " +
           std::to_string(ms) + "));\nreturn 0;";
}

// The character is pasted into single-quoted script text, so a quote or a backslash would break
// it. Keys are added at the end of the value.
std::string key_into(const char* id, char ch) {
    return std::string("const el = document.getElementById('") + id +
           "'); el.focus(); el.value += '" + ch +
           "'; el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: "
           "'insertText', data: '" +
           ch + "'})); return 0;";
}

const char* kAddPlain = R"JS(
  const plain = document.createElement('input');
  plain.id = 'benchPlain';
  plain.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:99999';
  document.body.append(plain);
  return 0;
)JS";

// The gap starts only when a key's script has returned, so a slow page stretches the burst;
// paced_keys() keeps to the clock instead. The tail is shared out too: 16 ms over 8 keys, tail
// included, is 2 ms a key.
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

Paced paced_keys(Session& s, const std::function<std::string(int)>& key, int keys, int gap_ms,
                 int tail_ms) {
    s.js(settle(300));
    // Created after the settling pause, so renames from before it are not counted.
    RenameWatch watch;
    Paced p;
    const auto gap = std::chrono::milliseconds(gap_ms);
    const auto t0 = Clock::now();
    const double w0 = s.web_ms(), h0 = Session::host_ms();
    for (int i = 0; i < keys; ++i) {
        // Slots are counted from `t0`, not from the last key, so a delay does not add up. With a
        // 250 ms gap, if key 2 holds the page until 800 ms, key 3 goes out 50 ms late and key 4 is
        // still due at 1000 ms.
        const auto slot = t0 + i * gap;
        spin_until(slot);
        p.late_ms = std::max(p.late_ms, ms_since(slot));
        s.js(key(i));
    }
    spin_until(t0 + keys * gap);
    const double w1 = s.web_ms(), h1 = Session::host_ms();
    spin_until(t0 + keys * gap + std::chrono::milliseconds(tail_ms));
    // These are totals for the window, not figures per key as in keys_cpu().
    p.keys = {w1 - w0, h1 - h0};
    p.tail = {s.web_ms() - w1, Session::host_ms() - h1};
    p.renames = watch.data_renames();
    return p;
}

double key_to_disk(Session& s, int n) {
    RenameWatch watch;
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        s.js(settle(600));
        // Throws away renames from the save of the round before, which would otherwise wake this
        // round's wait.
        watch.data_renamed();
        // The closing "x" keeps the markers apart: "Zq1x" is not found inside "Zq10x".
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
                // The time is taken before the file is read, so reading a large store does not
                // count. A rename without the marker belongs to an earlier save, and the wait goes
                // on to the next one.
                const double t = ms_since(t0);
                if (read_file(g_documents / "pellimo_data.json").find(marker) == std::string::npos)
                    return false;
                at = t;
                return true;
            },
            30);
        // A round that timed out adds no time; if none succeeds, the median is 0.
        if (at >= 0)
            times.push_back(at);
    }
    return median(times);
}

double write_fsync_rename(const std::string& bytes) {
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        const fs::path tmp = g_documents / "anchor.tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t off = 0;
        while (off < bytes.size()) {
            // write() may take fewer bytes than offered, so the loop goes on from where it
            // stopped.
            const ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
        ::fsync(fd);
        ::close(fd);
        // The temporary file is in the same folder, so this is a plain rename within one file
        // system. RenameWatch does not count it, because the name differs.
        fs::rename(tmp, g_documents / "anchor.json");
        t.push_back(ms_since(t0));
    }
    fs::remove(g_documents / "anchor.json");
    return median(t);
}

double copy_ms(const std::string& bytes) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        std::string copy(bytes);
        // Makes the compiler treat the copied bytes as used; without it the whole copy could be
        // optimised away. The time is taken while the copy still exists, so freeing it is left
        // out.
        asm volatile("" : : "r"(copy.data()) : "memory");
        t.push_back(ms_since(t0));
    }
    return median(t);
}

// Kept on `window` because each script runs as its own function, whose locals are gone by the next
// one.
void load_store_copy(Session& s) {
    s.js(
        "window.__benchStore = await pellimoHost.readTextFile('pellimo_data.json', "
        "pellimoHost.dirs.documents); return 0;");
}

void drop_store_copy(Session& s) {
    s.js("delete window.__benchStore; return 0;");
}

// load_store_copy() must have run first. Parsing stays outside the timed part, and index 1 of the
// three sorted times is the median: 4, 3 and 9 ms give 4. A failed script gives 0.
double stringify_ms(Session& s) {
    auto r = s.js(R"JS(
      const store = JSON.parse(window.__benchStore);
      const t = [];
      for (let i = 0; i < 3; i++) { const t0 = performance.now(); JSON.stringify(store); t.push(performance.now() - t0); }
      return t.sort((a, b) => a - b)[1];
    )JS");
    return r.ok ? std::atof(r.json.c_str()) : 0;
}

// The row must already be drawn, so wait_drawn() comes first.
void open_row(Session& s, int nth) {
    s.js("document.querySelector('#fileList .file-item:nth-child(" + std::to_string(nth) +
         ")').click(); return 0;");
}

// Each note runs from its opening `{"id":"` to the next one. Quotes inside JSON strings are
// escaped, so a note's text cannot imitate that opening.
NotePick first_note_without_pictures(const std::string& text) {
    static const std::string kOpen = "{\"id\":\"";
    size_t at = text.find(kOpen);
    for (int i = 0; at != std::string::npos; ++i) {
        const size_t next = text.find(kOpen, at + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        const size_t picture = text.find("data:image", at);
        // With notes starting at 0, 900 and 1500 and pictures at 300 and 2000, the first note is
        // passed over; for the second the next picture lies beyond its end at 1500, so index 1 is
        // returned. If every note has a picture, the index stays -1.
        if (picture == std::string::npos || picture >= end) {
            const size_t id = at + kOpen.size();
            return {i, text.substr(id, text.find('"', id) - id)};
        }
        at = next;
    }
    return {};
}

bool open_note(Session& s, const NotePick& note) {
    // The in-page opening of a row, shared with the Chromium benchmark: one expression.
    static const std::string open_row = [] {
        std::string src = read_file(fs::path(PELLIMO_SOURCE_DIR) / "bench" / "open-row.js");
        std::string code;
        std::istringstream lines(src);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("//", 0) != 0)
                code += line + "\n";
        // The code is put inside parentheses and called, and a trailing semicolon there would be a
        // syntax error. Lines starting with // are dropped above.
        while (!code.empty() && (code.back() == '\n' || code.back() == ';'))
            code.pop_back();
        return code;
    }();
    // The id goes into single quotes unescaped, so it must hold neither a quote nor a backslash.
    auto r = s.js("return await (" + open_row + ")({id: '" + note.id +
                  "', index: " + std::to_string(note.index) + "});");
    return r.ok && r.json == "true";
}

// Processes already running are listed before `start`, so an earlier window's are left out. New
// ones begin at zero CPU, so their whole count belongs to this start; this process is measured as
// a difference.
StartCost measure_start(const std::function<void()>& start, const std::function<bool()>& drawn) {
    const double h0 = process_ms(::getpid());
    const double hm0 = Session::host_ms();
    const auto before = children("WebKit");
    const auto t0 = Clock::now();
    start();
    wait_until(drawn);
    StartCost c;
    // Wall time is fixed before the walk through /proc, which would otherwise add to it.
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

// Loading is only begun here; callers poll shows_line() to learn when the page is there. Web data
// goes under `g_root`, apart from the host's own.
BareWindow::BareWindow(const std::string& html, bool bridge) {
    using pellimo::gtk::GRef;
    // Drawn the way the host draws its view on this machine (without graphics hardware, without
    // compositing), decided as the host decides it, before the engine's processes start; so the
    // bare window differs from the host's only by the page.
    static const pellimo::gtk::RenderingProbe rendering =
        pellimo::gtk::probe_rendering(gdk_display_get_default());
    auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
    pellimo::gtk::choose_rendering_path(settings.get(), rendering);
    ctx_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
    session_ = GRef<WebKitNetworkSession>::adopt(webkit_network_session_new(
        (g_root / "bare-data").c_str(), (g_root / "bare-cache").c_str()));
    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (bridge) {
        // Made before the bridge, whose handler uses it through `this`.
        store_ = std::make_unique<pellimo::StoreFiles>(g_documents);
        // As the host does when it opens its window.
        store_->read_ahead("pellimo_data.json", "documents");
        bridge_ = std::make_unique<pellimo::gtk::Bridge>(
            content_.get(),
            [this](bool is_object, const pellimo::core::MessageField& field,
                   pellimo::core::HostReply reply, const pellimo::core::MessageText& text) {
                pellimo::core::serve_host_request(
                    *store_, pellimo::core::parse_host_request(is_object, field, &text),
                    std::move(reply));
            });
    }
    // Context, session and content manager can be set only while a view is being constructed, so
    // they are passed here together.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx_.get(),
                                         "network-session", session_.get(), "user-content-manager",
                                         content_.get(), "settings", settings.get(), nullptr));
    win_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(win_), 1100, 740);
    gtk_window_set_child(GTK_WINDOW(win_), GTK_WIDGET(view_));
    gtk_window_present(GTK_WINDOW(win_));
    webkit_web_view_load_html(view_, html.c_str(),
                              bridge ? "pellimo://app/bare.html" : "about:blank");
}

BareWindow::~BareWindow() {
    // The window owns the view, so the page goes first, then the bridge that serves it, and last
    // the store that the bridge's handler uses.
    gtk_window_destroy(GTK_WINDOW(win_));
    bridge_.reset();
    store_.reset();
}

bool BareWindow::shows_line() {
    auto r = run(view_,
                 "return document.readyState === 'complete' && "
                 "!!document.querySelector('p');");
    return r.ok && r.json == "true";
}

const char* kBarePage = "<!doctype html><body><p>Pellimo</p></body>";

}  // namespace bench
