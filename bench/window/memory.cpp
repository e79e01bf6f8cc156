// Idle memory of the web process above a bare window, as a multiple of the store file's bytes:
// the resident memory (VmRSS) of the window's web process once start-up is over and the page has
// rested, less that of a bare WebKitGTK window (its own web context, drawn as the host draws)
// showing a line of text. The window on the 2-note store is measured in the same run too, so
// that what the page costs whatever the store holds can be told from what grows with the store.
// Then one title key is typed into a note without pictures, and the memory read again once the
// save it causes (the run's first, which carries every note to the host) is on disk and the page
// has rested: the idle memory of a window that has been edited.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

constexpr double kMB = 1024.0 * 1024.0;
// How long a window rests before its memory is read, and how many samples a second apart.
constexpr double kRestMs = 5000;
constexpr int kSamples = 3;
const char* kSmall = "notes2.json";

double resting_rss(pid_t pid) {
    spin_for(kRestMs);
    std::vector<double> v;
    for (int i = 0; i < kSamples; ++i) {
        if (i)
            spin_for(1000);
        v.push_back(resident_bytes(pid));
    }
    return median(v);
}

double bare_rss() {
    const auto before = children("WebKitWebProces");
    auto w = std::make_unique<BareWindow>(kBarePage, false);
    wait_until([&] { return w->shows_line(); });
    pid_t pid = 0;
    for (pid_t p : children("WebKitWebProces"))
        if (std::find(before.begin(), before.end(), p) == before.end())
            pid = p;
    const double rss = pid ? resting_rss(pid) : 0;
    w.reset();
    spin_for(300);
    return rss;
}

struct Idle {
    double rested = 0;  // after start-up
    double saved = 0;   // after the first save; 0 when it did not reach the disk
};

Idle app_rss(const fs::path& store) {
    Idle idle;
    {
        Session s(store);
        s.wait_drawn();
        s.wait_list_complete();
        idle.rested = resting_rss(s.web_pid());
        const NotePick note = first_note_without_pictures(read_file(store));
        if (open_note(s, note)) {
            RenameWatch watch;
            s.js(key_into("titleInput", 'q'));
            const bool saved = wait_until([&] { return watch.data_renamed(); }, 30);
            const double rss = resting_rss(s.web_pid());
            if (saved)
                idle.saved = rss;
        }
    }
    spin_for(300);
    return idle;
}

}  // namespace

void bench_memory(const Stores& stores, const std::string& name) {
    const double bare = bare_rss();
    const Idle small = name == kSmall ? Idle{} : app_rss(stores / kSmall);
    const Idle app = app_rss(stores / name);
    const double file = static_cast<double>(fs::file_size(stores / name));
    const std::string tag = "[" + name + "] ";
    char note[160];
    std::snprintf(note, sizeof note, "web process %.0f MB, bare window's %.0f MB",
                  app.rested / kMB, bare / kMB);
    report(tag + "idle web process memory above a bare window", (app.rested - bare) / kMB,
           "the store file", file / kMB, note, "MB");
    if (name != kSmall) {
        std::snprintf(note, sizeof note, "the window on %s: %.0f MB above the bare window", kSmall,
                      (small.rested - bare) / kMB);
        report(tag + "idle web process memory above the window on " + kSmall,
               (app.rested - small.rested) / kMB, "the store file", file / kMB, note, "MB");
    }
    if (app.saved == 0) {
        std::printf("%sthe first save did not reach the disk\n", tag.c_str());
        return;
    }
    std::snprintf(note, sizeof note, "%.0f MB more than before the save", (app.saved - app.rested) / kMB);
    report(tag + "idle web process memory after the first save, above a bare window",
           (app.saved - bare) / kMB, "the store file", file / kMB, note, "MB");
}

}  // namespace bench
