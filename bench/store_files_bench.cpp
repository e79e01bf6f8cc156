// How much the write queue saves when the page saves faster than the disk can take it.
//
// The page rewrites both store files in full on every save. Typing a title saves on every
// keystroke, so writes arrive in bursts; the queue lets a newer write of the same file replace
// one that has not started yet. This compares a burst issued at once (as the page does) with the
// same burst written one at a time, each fsynced before the next starts, and prints the ratio.
//
// Usage: store_files_bench [writes] [kilobytes per write]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "store_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double burst(pellimo::StoreFiles& store, int writes, const std::string& body, bool one_by_one) {
    const auto start = Clock::now();
    for (int i = 0; i < writes; ++i) {
        store.write(std::string(pellimo::kDataFile), body + std::to_string(i),
                    std::string(pellimo::kDocumentsSelector), [](pellimo::WriteResult) {});
        if (one_by_one)
            store.drain();
    }
    store.drain();
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int writes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int kib = argc > 2 ? std::atoi(argv[2]) : 512;
    const fs::path dir =
        fs::temp_directory_path() / ("pellimo-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string body(static_cast<size_t>(kib) * 1024, 'x');

    double queued = 0, serial = 0;
    for (int round = 0; round < 3; ++round) {  // alternate to share the machine's drift
        {
            pellimo::StoreFiles store(dir);
            queued += burst(store, writes, body, false);
        }
        {
            pellimo::StoreFiles store(dir);
            serial += burst(store, writes, body, true);
        }
    }
    fs::remove_all(dir);
    std::printf("store_files: %d writes of %d KiB, burst issued at once vs one at a time\n", writes,
                kib);
    std::printf(
        "ratio one-at-a-time / queued = %.2f (higher: the queue skips more superseded writes)\n",
        serial / queued);
    return 0;
}
