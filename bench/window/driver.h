// The shared driver of the window benchmarks: a private home for the host, the window started on a
// store, per-thread CPU, key-to-disk through inotify, the bare-window anchors, and the printing of
// a figure next to its anchor.
//
// CPU is read per thread from /proc/<pid>/task/<tid>/schedstat (nanoseconds on the CPU): the web
// process's main thread, where the page's script, style and layout run, and this process's main
// thread, the host's GTK main thread (which also carries this benchmark's own driving, the same
// for a figure and its anchor).
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store_files.h"
#include "gtk/bridge.h"
#include "gtk/gref.h"
#include "gtk/host.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The benchmark's own home, made by make_world(): the Documents folder the host writes the store
// into, and the data folder of its web data.
extern fs::path g_root, g_documents, g_data;

// Makes a private home under the temporary folder and points the host's environment at it.
void make_world();

std::string read_file(const fs::path& p);
double ms_since(Clock::time_point t);

// Nanoseconds one thread has run.
long long thread_ns(pid_t pid, pid_t tid);
// ms all threads of a process have run (utime + stime).
double process_ms(pid_t pid);
// Resident memory of a process, bytes (VmRSS).
double resident_bytes(pid_t pid);
// Children of this process whose command starts with `prefix`.
std::vector<pid_t> children(const char* prefix);

// Runs the default main context for at most `timeout_ms`, once.
void spin_once(int timeout_ms);
// Runs the main context until `cond` holds or `seconds` pass; returns `cond()`.
bool wait_until(const std::function<bool()>& cond, double seconds = 60);
// Runs the main context for `ms`.
void spin_for(double ms);
// Runs the main context until the steady clock reaches `t`.
void spin_until(Clock::time_point t);

struct Result {
    bool ok = false;
    std::string json;
};

// Runs `body` as an async function in the view and waits for its JSON result.
Result run(WebKitWebView* view, const std::string& body, double seconds = 120);

double median(std::vector<double> v);

// Prints `what: value | anchor_name: anchor | ratio value/anchor[ | note]`.
void report(const std::string& what, double value, const std::string& anchor_name, double anchor,
            const std::string& note = "", const char* unit = "ms");

// The page's pause after a title key before its held save, ms: TYPING_WRITE_MS as the page's
// source sets it (150 when the source cannot be read).
double typing_pause_ms();

// Watches the Documents folder for files renamed into it.
class RenameWatch {
  public:
    RenameWatch();
    ~RenameWatch();
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;
    // Drains the events; true when pellimo_data.json was renamed into place.
    bool data_renamed() { return data_renames() > 0; }
    // Drains the events; how often pellimo_data.json was renamed into place since the last call.
    int data_renames();

  private:
    int fd_ = -1;
};

// One run of the host with a given store in the Documents folder and fresh web data.
class Session {
  public:
    explicit Session(const fs::path& store, bool fresh_data = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    WebKitWebView* view() { return host_->web_view(); }
    Result js(const std::string& body) { return run(view(), body); }
    // Waits until the list is drawn; returns ms since the host was created.
    double wait_drawn();
    // Waits until the list is complete: a row for every note of the store, or for a long list
    // (which draws only the rows around the view) a height that holds them all. Returns ms
    // since the host was created.
    double wait_list_complete();
    void close();
    pid_t web_pid();
    double web_ms() { return thread_ns(web_pid(), web_pid()) / 1e6; }
    static double host_ms();
    // The notes of the store the session started with that are not in the trash.
    int listed() const { return listed_; }

  private:
    Clock::time_point start_;
    std::unique_ptr<pellimo::gtk::Host> host_;
    std::vector<pid_t> web_before_;  // the web processes there before this session
    pid_t web_pid_ = 0;
    int listed_ = 0;
};

// A script that waits for the page to be quiet: a frame, then `ms` of timers.
std::string settle(int ms);
// A script for a key into an input: the value changes and an input event fires, as typing does.
std::string key_into(const char* id, char ch);
// A script that adds a plain input (#benchPlain) with no listeners, for the anchor key.
extern const char* kAddPlain;

struct Cpu {
    double web = 0, host = 0;
};

// Per-key CPU of the web process's and the host's main threads for keys typed into `id`, one
// every `gap_ms`, with what the burst leaves pending (a trailing save) counted in.
Cpu keys_cpu(Session& s, const char* id, int keys, int gap_ms, int tail_ms);

// Keys on a fixed clock: key i is sent `i * gap_ms` after the first, whatever the page was
// doing, as a user types on; the window ends `tail_ms` after the last key's slot.
struct Paced {
    Cpu keys;            // CPU from the first key to the end of the last key's slot, in all
    Cpu tail;            // CPU of the tail after it
    double late_ms = 0;  // how late the latest key was sent
    int renames = 0;     // pellimo_data.json renamed into place over the whole window
};
Paced paced_keys(Session& s, const std::function<std::string(int)>& key, int keys, int gap_ms,
                 int tail_ms);

// ms from a title key until pellimo_data.json holding it is renamed into place; median of `n`.
double key_to_disk(Session& s, int n);
// write + fsync + rename of `bytes` in the Documents folder, ms (median of 3).
double write_fsync_rename(const std::string& bytes);
// A copy of `bytes` in memory, ms.
double copy_ms(const std::string& bytes);

// Puts the store file's text, as the host reads it now, into the page as window.__benchStore
// (the benchmark's own copy; the page's own state is not read). `drop_store_copy` lets it go.
void load_store_copy(Session& s);
void drop_store_copy(Session& s);
// One JSON.stringify of the store (the bench's copy, parsed), ms, median of 3.
double stringify_ms(Session& s);
// Clicks the nth row of the list (1-based).
void open_row(Session& s, int nth);

// A note of a store by its place and id.
struct NotePick {
    int index = -1;
    std::string id;
};
// The first note of a store's text (as JSON.stringify writes it, `id` first) that holds no
// picture: the typing cases open one, so that the note edited has the same shape whatever the
// store around it.
NotePick first_note_without_pictures(const std::string& text);
// Scrolls the list to the note's row (a long list draws only the rows around the view), clicks
// it and waits for the frame; false when no such row came.
bool open_note(Session& s, const NotePick& note);

// One start-up's cost: wall time to the first drawing, CPU of every process it started and of
// this process, and the main threads of its web process and of this process (the GTK main
// thread, which the host shares with the benchmark's polling).
struct StartCost {
    double wall = 0, cpu = 0, web_main = 0, host_main = 0;
};
// Measures what `start` costs until `drawn` holds; `start` returns once the window is up.
StartCost measure_start(const std::function<void()>& start, const std::function<bool()>& drawn);

// A bare window of its own web context showing `html`; with `bridge`, window.pellimoHost is
// installed as the host installs it (the same script, message handler and store worker), and
// the page is loaded at the host's origin, where the script is injected.
class BareWindow {
  public:
    BareWindow(const std::string& html, bool bridge);
    ~BareWindow();
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    bool shows_line();
    WebKitWebView* view() { return view_; }

  private:
    pellimo::gtk::GRef<WebKitWebContext> ctx_;
    pellimo::gtk::GRef<WebKitNetworkSession> session_;
    pellimo::gtk::GRef<WebKitUserContentManager> content_;
    std::unique_ptr<pellimo::StoreFiles> store_;
    std::unique_ptr<pellimo::gtk::Bridge> bridge_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* win_ = nullptr;
};

// A page with one line of text, for the bare window.
extern const char* kBarePage;

}  // namespace bench
