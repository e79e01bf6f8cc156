// The Documents folder's watcher: a file written in the folder, and a temporary file renamed over
// a store file as sync clients do, are reported by name on the watcher's thread; the queue hands
// work to another thread in order.
#include "win/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../host/temp_dir.h"

namespace fs = std::filesystem;
using pellimo::test::TempDir;
using pellimo::win::EventQueue;
using pellimo::win::FolderWatch;

namespace {

void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

class Names {
  public:
    void add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.insert(name);
        changed_.notify_all();
    }
    bool wait_for(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return names_.contains(name); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> names_;
};

}  // namespace

TEST(FolderWatch, ReportsWritesAndRenamesOverAStoreFileByName) {
    TempDir tmp;
    Names names;
    FolderWatch watch(tmp.path(), [&](const std::string& name) { names.add(name); });
    // Give the watcher's first request time to be in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    spit(tmp.path() / "pellimo_categories.json", "[]");
    EXPECT_TRUE(names.wait_for("pellimo_categories.json"));
    spit(tmp.path() / ".sync-tmp", "[{\"id\":\"a\"}]");
    fs::rename(tmp.path() / ".sync-tmp", tmp.path() / "pellimo_data.json");
    EXPECT_TRUE(names.wait_for("pellimo_data.json"));
}

TEST(FolderWatch, AFolderThatIsNotThereIsNotWatchedAndStopsAtOnce) {
    TempDir tmp;
    FolderWatch watch(tmp.path() / "missing", [](const std::string&) { FAIL(); });
}

TEST(EventQueue, RunsPostedWorkInOrderWhereItIsRun) {
    EventQueue queue;
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            queue.post([&ran, i] { ran.push_back(i); });
        }
    });
    poster.join();
    EXPECT_TRUE(ran.empty());
    queue.run_all();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    queue.run_all();
    EXPECT_EQ(ran.size(), 3u);
}
