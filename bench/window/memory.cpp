// Idle memory of the web process above a bare window, as a multiple of the store file's bytes:
// the resident memory (VmRSS) of the window's web process once start-up is over and the page has
// rested, less that of a bare WebKitGTK window (its own web context, drawn as the host draws)
// showing a line of text. The window on the 2-note store is measured in the same run too, so
// that what the page costs whatever the store holds can be told from what grows with the store.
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

double app_rss(const fs::path& store) {
    double rss = 0;
    {
        Session s(store);
        s.wait_drawn();
        s.wait_list_complete();
        rss = resting_rss(s.web_pid());
    }
    spin_for(300);
    return rss;
}

}  // namespace

void bench_memory(const Stores& stores, const std::string& name) {
    const double bare = bare_rss();
    const double small = name == kSmall ? 0 : app_rss(stores / kSmall);
    const double app = app_rss(stores / name);
    const double file = static_cast<double>(fs::file_size(stores / name));
    const std::string tag = "[" + name + "] ";
    char note[160];
    std::snprintf(note, sizeof note, "web process %.0f MB, bare window's %.0f MB", app / kMB,
                  bare / kMB);
    report(tag + "idle web process memory above a bare window", (app - bare) / kMB,
           "the store file", file / kMB, note, "MB");
    if (name != kSmall) {
        std::snprintf(note, sizeof note, "the window on %s: %.0f MB above the bare window", kSmall,
                      (small - bare) / kMB);
        report(tag + "idle web process memory above the window on " + kSmall, (app - small) / kMB,
               "the store file", file / kMB, note, "MB");
    }
}

}  // namespace bench
