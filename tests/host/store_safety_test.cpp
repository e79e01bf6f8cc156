// StoreFiles with store files that are not plain files of the Documents folder (FIFOs, folders,
// symbolic links), the mode and naming of the files it makes beside them, what it clears at
// start, keeping an unreadable store aside, and the bounded wait for its queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>

#include "store_test_util.h"

namespace fs = std::filesystem;
using namespace pellimo::test;
using pellimo::KeepAsideResult;
using pellimo::ReadResult;
using pellimo::StoreFiles;
using pellimo::WriteResult;
using namespace std::chrono_literals;

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Waits for a store call's answer, but not for ever: a call stuck on a FIFO must fail the test,
// not hang it.
template <typename T>
std::optional<T> within(std::future<T>& f, std::chrono::seconds limit = 5s) {
    if (f.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return f.get();
}

// Unblocks anything that waits in open() on the FIFO at `p`, so a failing test can still end.
void release_fifo(const fs::path& p) {
    int w = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) {
        ::close(w);
    }
    int r = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    if (r >= 0) {
        ::close(r);
    }
}

}  // namespace

TEST(StoreSafety, StoreFilesThatAreNotRegularFilesReadAsUnreadableAndAreNeverReplaced) {
    struct {
        const char* what;
        std::function<void(const fs::path& file)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a folder",
         [](const fs::path& f) {
             fs::create_directories(f);
             spit(f / "inside", "x");
         }},
        {"a link to a FIFO",
         [](const fs::path& f) {
             ASSERT_EQ(::mkfifo((f.parent_path() / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", f);
         }},
        {"a link to itself", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path file = tmp.path() / kData;
        c.make(file);
        const auto before = names_in(tmp.path());
        {
            StoreFiles store(tmp.path());
            std::promise<ReadResult> read;
            store.read(kData, kDocs, [&](ReadResult r) { read.set_value(std::move(r)); });
            auto read_done = read.get_future();
            std::promise<WriteResult> write;
            store.write(kData, "[]", kDocs, [&](WriteResult r) { write.set_value(std::move(r)); });
            auto write_done = write.get_future();

            auto r = within(read_done);
            auto w = within(write_done);
            if (!r || !w) {
                release_fifo(file);
                release_fifo(tmp.path() / "pipe");
            }
            ASSERT_TRUE(r) << "the read blocked";
            ASSERT_TRUE(w) << "the write blocked";
            EXPECT_FALSE(r->ok);
            EXPECT_FALSE(r->error.empty());
            EXPECT_FALSE(w->ok);
            EXPECT_FALSE(w->error.empty());
            // The other store file still works.
            EXPECT_TRUE(write_now(store, kCategories, "[]").ok);
        }
        auto after = names_in(tmp.path());
        std::erase(after, kCategories);
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
    }
}

TEST(StoreSafety, AStoreLinkedElsewhereIsWrittenThroughTheLink) {
    struct {
        const char* what;
        bool target_exists;
    } cases[] = {
        {"link to an existing file", true},
        {"link to a file not made yet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path docs = tmp.path() / "Documents";
        const fs::path sync = tmp.path() / "Sync" / "deep";
        fs::create_directories(docs);
        fs::create_directories(sync);
        if (c.target_exists) {
            spit(sync / "notes.json", "[\"old\"]");
            fs::permissions(sync / "notes.json", fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace);
        }
        fs::create_symlink("../Sync/deep/notes.json", docs / kData);
        {
            StoreFiles store(docs);
            ASSERT_TRUE(write_now(store, kData, "[\"one\"]").ok);
            ReadResult r = read_now(store, kData);
            EXPECT_EQ(r.text, "[\"one\"]");
            ASSERT_TRUE(write_now(store, kData, "[\"two\"]").ok);
        }
        EXPECT_TRUE(fs::is_symlink(docs / kData));
        EXPECT_EQ(fs::read_symlink(docs / kData), "../Sync/deep/notes.json");
        EXPECT_EQ(slurp(sync / "notes.json"), "[\"two\"]");
        if (c.target_exists) {
            EXPECT_EQ(mode_of(sync / "notes.json"), 0600u);
            EXPECT_EQ(slurp(docs / (kData + ".bak")), "[\"old\"]");
        }
        // Nothing temporary is left on either side of the link.
        EXPECT_EQ(names_in(sync), std::vector<std::string>{"notes.json"});
        for (const auto& name : names_in(docs)) {
            EXPECT_TRUE(name == kData || name == kData + ".bak") << name;
        }
    }
}

TEST(StoreSafety, TheBakCopyHasTheModeOfTheFileItCopies) {
    for (mode_t mode : {0600u, 0640u, 0644u, 0400u}) {
        SCOPED_TRACE(mode);
        TempDir tmp;
        spit(tmp.path() / kData, "[\"private\"]");
        ASSERT_EQ(::chmod((tmp.path() / kData).c_str(), mode), 0);
        {
            StoreFiles store(tmp.path());
            ASSERT_TRUE(write_now(store, kData, "[\"new\"]").ok);
        }
        EXPECT_EQ(slurp(tmp.path() / (kData + ".bak")), "[\"private\"]");
        EXPECT_EQ(mode_of(tmp.path() / (kData + ".bak")), mode);
        EXPECT_EQ(mode_of(tmp.path() / kData), mode);
    }
}

TEST(StoreSafety, StartClearsTemporaryFilesOfEarlierRunsAndKeepsEverythingElse) {
    TempDir tmp;
    const fs::path docs = tmp.path();
    const std::vector<std::string> stale = {
        "." + kData + ".tmp-4242-1",       "." + kData + ".bak.tmp-4242-2",
        "." + kCategories + ".tmp-77-9",   "." + kData + ".tmp-Xk3p9Q",
        "." + kCategories + ".tmp-a1B2c3",
    };
    const std::vector<std::string> kept = {
        kData, kData + ".bak", "notes.tmp-1", ".other.json.tmp-1", "pellimo_data.json.tmp-1",
    };
    for (const auto& name : stale) {
        spit(docs / name, "left by a crash");
    }
    for (const auto& name : kept) {
        spit(docs / name, "mine");
    }
    // A folder of that shape is not the store's and stays.
    fs::create_directories(docs / ("." + kData + ".tmp-dir"));
    {
        StoreFiles store(docs);
        store.drain();
    }
    auto want = kept;
    want.push_back("." + kData + ".tmp-dir");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(docs), want);
}

TEST(StoreSafety, WritesSucceedWhateverTemporaryNamesAreTakenAlready) {
    TempDir tmp;
    StoreFiles store(tmp.path());
    store.drain();
    // Names an earlier run with the same process id would have used, made after start-up.
    const std::string pid = std::to_string(::getpid());
    for (int i = 0; i < 50; ++i) {
        for (const auto& base : {kData, kData + ".bak"}) {
            spit(tmp.path() / ("." + base + ".tmp-" + pid + "-" + std::to_string(i)), "taken");
        }
    }
    spit(tmp.path() / kData, "old");
    WriteResult w = write_now(store, kData, "new");
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(slurp(tmp.path() / kData), "new");
    EXPECT_EQ(slurp(tmp.path() / (kData + ".bak")), "old");
}

TEST(StoreSafety, KeepsAnUnreadableStoreAsideUnderANameNeverOverwritten) {
    TempDir tmp;
    const fs::path docs = tmp.path();
    const std::string garbage = "\xFF\xFE[\0{\0";
    spit(docs / kData, garbage);
    ASSERT_EQ(::chmod((docs / kData).c_str(), 0600), 0);
    spit(docs / kCategories, "{\"not\":\"a list\"}");
    std::string data_aside, cats_aside;
    {
        StoreFiles store(docs);
        KeepAsideResult k = keep_aside_now(store, kData);
        ASSERT_TRUE(k.ok) << k.error;
        EXPECT_TRUE(std::regex_match(
            k.kept_name, std::regex(R"(pellimo_data\.unreadable-\d{8}-\d{6}(-\d+)?\.json)")))
            << k.kept_name;
        data_aside = k.kept_name;
        // Asked again in the same run: the same copy, not a second one.
        EXPECT_EQ(keep_aside_now(store, kData).kept_name, data_aside);

        // Issued without waiting, the write still comes after the copy.
        std::promise<KeepAsideResult> kept;
        store.keep_aside(kCategories, kDocs, [&](KeepAsideResult r) { kept.set_value(r); });
        ASSERT_TRUE(write_now(store, kCategories, "[]").ok);
        KeepAsideResult kc = kept.get_future().get();
        ASSERT_TRUE(kc.ok) << kc.error;
        cats_aside = kc.kept_name;
        EXPECT_TRUE(cats_aside.starts_with("pellimo_categories.unreadable-")) << cats_aside;
    }
    EXPECT_EQ(slurp(docs / data_aside), garbage);
    EXPECT_EQ(mode_of(docs / data_aside), 0600u);
    EXPECT_EQ(slurp(docs / cats_aside), "{\"not\":\"a list\"}");
    EXPECT_EQ(slurp(docs / kCategories), "[]");

    // A later run that finds its name taken picks another one, and the first copy stays.
    spit(docs / kData, "still garbage");
    {
        StoreFiles store(docs);
        KeepAsideResult k = keep_aside_now(store, kData);
        ASSERT_TRUE(k.ok) << k.error;
        EXPECT_NE(k.kept_name, data_aside);
        EXPECT_EQ(slurp(docs / k.kept_name), "still garbage");
    }
    EXPECT_EQ(slurp(docs / data_aside), garbage);
}

TEST(StoreSafety, KeepingAsideIsRefusedForOtherFilesAndAFailedOneStopsWritesOfThatFile) {
    TempDir tmp;
    const fs::path docs = tmp.path();
    StoreFiles store(docs);
    for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{
             {"../x", kDocs}, {"notes.txt", kDocs}, {kData, "downloads"}, {"", kDocs}}) {
        SCOPED_TRACE(name + " in " + dir);
        KeepAsideResult k = keep_aside_now(store, name, dir);
        EXPECT_FALSE(k.ok);
        EXPECT_FALSE(k.error.empty());
    }
    EXPECT_TRUE(names_in(docs).empty());

    // Nothing there to keep: nothing to do, and writes go ahead.
    KeepAsideResult missing = keep_aside_now(store, kData);
    EXPECT_TRUE(missing.ok) << missing.error;
    EXPECT_EQ(missing.kept_name, "");
    EXPECT_TRUE(write_now(store, kData, "[]").ok);

    // What cannot be copied is not kept, and then no write may replace that file for the rest of
    // the run, even once the obstacle is gone: the page asked to keep what it read first.
    ASSERT_EQ(::mkfifo((docs / kCategories).c_str(), 0600), 0);
    KeepAsideResult fifo = keep_aside_now(store, kCategories);
    EXPECT_FALSE(fifo.ok);
    EXPECT_FALSE(fifo.error.empty());
    fs::remove(docs / kCategories);
    WriteResult w = write_now(store, kCategories, "[]");
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.error.empty());
    EXPECT_FALSE(fs::exists(docs / kCategories));
    // The other file is not affected.
    EXPECT_TRUE(write_now(store, kData, "[1]").ok);
}

TEST(StoreSafety, WaitingForTheQueueCanBeBounded) {
    TempDir tmp;
    StoreFiles store(tmp.path());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A completion that does not return stands for a store stuck in the file system.
    store.write(kData, "[]", kDocs, [released](WriteResult) { released.wait(); });
    EXPECT_FALSE(store.drain_for(200ms));
    release.set_value();
    EXPECT_TRUE(store.drain_for(5s));
    EXPECT_EQ(slurp(tmp.path() / kData), "[]");
}
