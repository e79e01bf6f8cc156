// The user's paths in the real window: the host (the same code as the `pellimo` executable, run in
// this process) with WebKitGTK, under an X server, on the generated stores of bench/stores.mjs.
// Every figure is printed next to an anchor measured in the same run.
//
// Usage: window_bench <stores dir> [case regex]   (under xvfb-run; `make bench` does both)
#include <cstdio>
#include <exception>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cases.h"
#include "driver.h"

int main(int argc, char** argv) {
    using namespace bench;
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench <stores dir> [case regex]\n");
        return 2;
    }
    const fs::path stores = fs::absolute(argv[1]);
    const std::regex only(argc > 2 ? argv[2] : ".*");
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"typing-10mb", [&] { bench_typing(stores, "notes1k-10mb.json"); }},
        {"typing-50mb", [&] { bench_typing(stores, "notes1k-50mb.json"); }},
        {"typing-10k", [&] { bench_typing(stores, "notes10k-10mb.json"); }},
        {"pace-2", [&] { bench_pace(stores, "notes2.json"); }},
        {"pace-10mb", [&] { bench_pace(stores, "notes1k-10mb.json"); }},
        {"pace-50mb", [&] { bench_pace(stores, "notes1k-50mb.json"); }},
        {"pace-10k", [&] { bench_pace(stores, "notes10k-10mb.json"); }},
        {"switch", [&] { bench_switch(stores); }},
        {"search-10k", [&] { bench_search(stores); }},
        {"body-search", [&] { bench_body_search(stores); }},
        {"scroll-1k", [&] { bench_scroll(stores, "notes1k-10mb.json"); }},
        {"scroll-10k", [&] { bench_scroll(stores, "notes10k-10mb.json"); }},
        {"memory-2", [&] { bench_memory(stores, "notes2.json"); }},
        {"memory-10mb", [&] { bench_memory(stores, "notes1k-10mb.json"); }},
        {"memory-50mb", [&] { bench_memory(stores, "notes1k-50mb.json"); }},
        {"memory-10k", [&] { bench_memory(stores, "notes10k-10mb.json"); }},
        {"import-backup", [&] { bench_import(stores, "backup"); }},
        {"import-texts", [&] { bench_import(stores, "texts200"); }},
        {"startup-1k", [&] { bench_startup(stores, "notes1k-10mb.json"); }},
        {"startup-10k", [&] { bench_startup(stores, "notes10k-10mb.json"); }},
        {"close-50mb", [&] { bench_close(stores, "notes1k-50mb.json"); }},
    };
    if (argc > 2 && std::string(argv[2]) == "--list") {
        for (const auto& c : cases)
            std::printf("%s\n", c.first.c_str());
        return 0;
    }
    make_world();
    gtk_init();
    std::printf("window benchmarks in WebKitGTK (ms; ratio = value / anchor of the same run)\n");
    for (const auto& [name, fn] : cases) {
        if (!std::regex_search(name, only))
            continue;
        // The machine's load as the case starts: figures of a loaded machine move, ratios less.
        std::string load = read_file("/proc/loadavg");
        load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
        std::printf("== %s (load average %s)\n", name.c_str(), load.c_str());
        std::fflush(stdout);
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
