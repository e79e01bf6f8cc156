// StoreFiles against a real temporary folder: what it allows, what it refuses without touching
// the disk, how it orders, backs up, creates, decodes and fails.
#include "core/store_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "store_test_util.h"

namespace fs = std::filesystem;
using pellimo::ReadResult;
using pellimo::StoreFiles;
using pellimo::WriteResult;
using namespace pellimo::test;

namespace {

// Every entry below root, as relative paths, to compare the disk before and after.
std::vector<std::string> listing(const fs::path& root) {
    // A missing root gives an empty list instead of the exception the directory iterator would
    // throw, so a folder that was never made can be compared like any other.
    std::vector<std::string> names;
    if (!fs::exists(root)) {
        return names;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(e.path(), root).string());
    }
    // Directory iteration has no specified order, and callers compare whole vectors with ==, so
    // the order is fixed here.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Each case runs in its own temporary folder with Documents two levels down and not yet made. A
// refused call that created even a parent folder would therefore show up in the listing.
TEST(StoreFiles, AllowsExactlyTheTwoStoreFilesAndRefusesOthersWithoutTouchingDisk) {
    // The name with an embedded NUL is built with an explicit length of 23: 17 characters of the
    // allowed name, the NUL, the four of ".txt" and the literal's own terminator. Without the
    // length, the string would end at the first NUL and equal the allowed name.
    struct {
        std::string name;
        std::string dir;
        bool allowed;
    } cases[] = {
        {kData, kDocs, true},
        {kCategories, kDocs, true},
        {"../x", kDocs, false},
        {"../pellimo_data.json", kDocs, false},
        {"/etc/passwd", kDocs, false},
        {"sub/pellimo_data.json", kDocs, false},
        {"./pellimo_data.json", kDocs, false},
        {"", kDocs, false},
        {"..", kDocs, false},
        {"pellimo_data.json.bak", kDocs, false},
        {"PELLIMO_DATA.JSON", kDocs, false},
        {"pellimo_data.json ", kDocs, false},
        {std::string("pellimo_data.json\0.txt", 23), kDocs, false},
        {"notes.txt", kDocs, false},
        {kData, "download", false},
        {kData, "", false},
        {kData, "/tmp", false},
        {kData, "Documents", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.name + "' dir '" + c.dir + "'");
        TempDir tmp;
        const fs::path docs = tmp.path() / "home" / "Docs";
        // Taken before the store is constructed, so that anything its start-up leaves on disk
        // counts as a change too.
        const auto before = listing(tmp.path());
        StoreFiles store(docs);
        // The rule is checked on its own first, then through write and read below, so that a store
        // call that skips it is noticed.
        EXPECT_EQ(pellimo::is_allowed_store_file(c.name, c.dir), c.allowed);

        WriteResult w = write_now(store, c.name, "[1]", c.dir);
        ReadResult r = read_now(store, c.name, c.dir);
        store.drain();
        EXPECT_EQ(w.ok, c.allowed) << w.error;
        EXPECT_EQ(r.ok, c.allowed) << r.error;
        if (c.allowed) {
            EXPECT_EQ(r.text, "[1]");
            EXPECT_EQ(slurp(docs / c.name), "[1]");
            // Exactly one entry also means no .bak: nothing existed before this first write, so
            // there was nothing to copy.
            EXPECT_EQ(listing(docs), std::vector<std::string>{c.name});
        } else {
            EXPECT_FALSE(w.error.empty());
            EXPECT_FALSE(r.error.empty());
            // Not even the Documents folder was made.
            EXPECT_EQ(listing(tmp.path()), before);
        }
    }
}

// The counters, the mutex and the map are declared outside the block that holds the store.
// Callbacks refer to them and can still run while the store's destructor drains the queue.
TEST(StoreFiles, RapidWritesEndWithTheLastContentAndAnswerInOrder) {
    TempDir tmp;
    const int kWrites = 300;
    std::mutex m;
    std::map<std::string, std::vector<int>> answered;
    std::atomic<int> failures = 0;
    {
        StoreFiles store(tmp.path());
        for (int i = 0; i < kWrites; ++i) {
            // Every third write goes to the categories file: 100 of the 300 there and 200 to the
            // notes file. The last one, #299, has remainder 2 and so belongs to the notes file.
            const std::string& name = i % 3 == 0 ? kCategories : kData;
            // The name and the number are captured by value because both change with the next loop
            // step, while the callback may run later.
            store.write(name, name + " #" + std::to_string(i), kDocs, [&, name, i](WriteResult r) {
                failures += r.ok ? 0 : 1;
                std::lock_guard lock(m);
                answered[name].push_back(i);
            });
        }
        // A read issued after the writes sees the last of them.
        ReadResult r = read_now(store, kData);
        // Expects "#299", although many of the earlier writes may never have reached the disk.
        EXPECT_EQ(r.text, kData + " #" + std::to_string(kWrites - 1));
        // Destruction drains whatever is still queued.
        for (int i = kWrites; i < kWrites + 10; ++i) {
            // These are numbered 300 to 309 and nothing waits for them, so finding "late 309" on
            // disk afterwards shows that the destructor finished the queue. Their callbacks record
            // nothing, which keeps the count of answers below at 300.
            store.write(kCategories, "late " + std::to_string(i), kDocs, [](WriteResult) {});
        }
    }
    // The store is gone by now and no callback can still run, so the map is read without the lock
    // from here on.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(slurp(tmp.path() / kData), kData + " #" + std::to_string(kWrites - 1));
    EXPECT_EQ(slurp(tmp.path() / kCategories), "late " + std::to_string(kWrites + 9));
    for (const auto& [name, order] : answered) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
    // Each write is answered exactly once, including one that a newer write to the same file
    // replaced in the queue.
    EXPECT_EQ(answered[kData].size() + answered[kCategories].size(), size_t(kWrites));
    // No temporary file is left behind.
    EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{kCategories, kData}));
}

// An absent optional means the file does not exist, which differs from an empty string, a file of
// zero bytes. In the case with "old" and the writes "a" and "b", the .bak must hold "old"; a copy
// made before every write would leave "a" there.
TEST(StoreFiles, KeepsTheFileAsItWasBeforeTheFirstWriteOfARun) {
    struct {
        const char* what;
        std::optional<std::string> existing;
        std::optional<std::string> existing_bak;
        std::vector<std::string> writes;
        std::optional<std::string> expected_bak;
    } cases[] = {
        {"no file, one write", std::nullopt, std::nullopt, {"a"}, std::nullopt},
        {"no file, later writes are not backed up",
         std::nullopt,
         std::nullopt,
         {"a", "b"},
         std::nullopt},
        {"existing file", "old", std::nullopt, {"a"}, "old"},
        {"existing file, the second write keeps the first copy",
         "old",
         std::nullopt,
         {"a", "b"},
         "old"},
        {"an old .bak is replaced", "old", "older", {"a"}, "old"},
        {"an old .bak stays when there is nothing to copy", std::nullopt, "older", {"a"}, "older"},
        {"an empty file is kept too", "", std::nullopt, {"a"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path file = tmp.path() / kData;
        const fs::path bak = tmp.path() / (kData + ".bak");
        if (c.existing) {
            spit(file, *c.existing);
        }
        if (c.existing_bak) {
            spit(bak, *c.existing_bak);
        }
        // Made after the files are in place, and anew for each case, because what counts as the
        // first write is remembered per StoreFiles object.
        StoreFiles store(tmp.path());
        for (const auto& text : c.writes) {
            ASSERT_TRUE(write_now(store, kData, text).ok);
        }
        EXPECT_EQ(slurp(file), c.writes.back());
        // Existence is compared separately from content, so that an empty .bak is told apart from
        // a missing one.
        EXPECT_EQ(fs::exists(bak), c.expected_bak.has_value());
        if (c.expected_bak) {
            EXPECT_EQ(slurp(bak), *c.expected_bak);
        }
        EXPECT_FALSE(fs::exists(tmp.path() / (kCategories + ".bak")));
    }
}

// A run is the lifetime of one StoreFiles object, not of the process. The inner block ends the
// first run before the second begins, so "run 1" is an existing file to the second and gets
// copied.
TEST(StoreFiles, ANewRunBacksUpWhatThePreviousRunWrote) {
    TempDir tmp;
    {
        StoreFiles first(tmp.path());
        ASSERT_TRUE(write_now(first, kData, "run 1").ok);
    }
    StoreFiles second(tmp.path());
    ASSERT_TRUE(write_now(second, kData, "run 2").ok);
    EXPECT_EQ(slurp(tmp.path() / (kData + ".bak")), "run 1");
    EXPECT_EQ(slurp(tmp.path() / kData), "run 2");
}

TEST(StoreFiles, CreatesTheDocumentsFolderOnWriteButNotOnRead) {
    TempDir tmp;
    // None of the three levels exists yet. The check after the read looks at the topmost one, so
    // creating any part of the path would be caught.
    const fs::path docs = tmp.path() / "a" / "b" / "Documents";
    StoreFiles store(docs);
    ReadResult missing = read_now(store, kData);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(fs::exists(tmp.path() / "a"));
    ASSERT_TRUE(write_now(store, kCategories, "[]").ok);
    EXPECT_EQ(slurp(docs / kCategories), "[]");
}

// The number of replacement characters matters, not just their presence. E6 96 is a valid start of
// a three-byte character, so the cut-off pair becomes one. In E0 80 AF the second byte can't
// follow E0, so each byte is replaced on its own, giving three. Some literals are split in two
// because a hex escape swallows every hex digit after it: "\xFFb" would be read as a single
// escape.
TEST(StoreFiles, ReadsTextAsUtf8WithoutByteOrderMarkAndSaysWhenBytesWereReplaced) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct {
        const char* what;
        std::string bytes;
        std::string text;
        bool lossy;
    } cases[] = {
        {"plain", "[{\"a\":1}]", "[{\"a\":1}]", false},
        {"empty", "", "", false},
        {"byte-order mark dropped", "\xEF\xBB\xBF[]", "[]", false},
        {"only a byte-order mark", "\xEF\xBB\xBF", "", false},
        {"a second mark is content", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", false},
        {"valid multi-byte kept", "\xE6\x96\xB0\xE8\xAE\xB0\xE4\xBA\x8B \xF0\x9F\x98\x80",
         "\xE6\x96\xB0\xE8\xAE\xB0\xE4\xBA\x8B \xF0\x9F\x98\x80", false},
        {"a replacement character in the file is text", "a" + r, "a" + r, false},
        {"stray byte",
         "a\xFF"
         "b",
         "a" + r + "b", true},
        {"lone continuation", "\x80", r, true},
        {"truncated at end", "a\xE6\x96", "a" + r, true},
        {"truncated before ASCII", "\xE6\x96x", r + "x", true},
        {"overlong slash", "\xC0\xAF", r + r, true},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r, true},
        {"surrogate", "\xED\xA0\x80", r + r + r, true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, true},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), false},
        // Long ASCII runs are passed over in blocks; what follows them is still checked.
        {"error after a long ASCII run",
         "abcdefghijklmnopq\xFF"
         "rs",
         "abcdefghijklmnopq" + r + "rs", true},
        {"character across a block boundary",
         "1234567\xE6\x96\xB0"
         "89abcdefgh",
         "1234567\xE6\x96\xB0"
         "89abcdefgh",
         false},
        {"well-formed text after an error",
         "\xFF"
         "0123456789\xE6\x96\xB0xyz0123456789",
         r + "0123456789\xE6\x96\xB0xyz0123456789", true},
        {"mark, then an error",
         "\xEF\xBB\xBF"
         "ab\x80",
         "ab" + r, true},
    };
    TempDir tmp;
    StoreFiles store(tmp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is replaced behind the same store for each case, so each read has to decode the
        // bytes now on disk.
        spit(tmp.path() / kData, c.bytes);
        ReadResult got = read_now(store, kData);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.lossy, c.lossy);
    }
    // The notes file read ahead at start-up says so too.
    spit(tmp.path() / kData, "[\"caf\xE9\"]");
    // A second store is used so that its read-ahead finds the new bytes. E9 opens a three-byte
    // character but a quote follows, so only E9 is replaced and the quote survives.
    StoreFiles ahead(tmp.path());
    ahead.read_ahead(kData, kDocs);
    ReadResult got = read_now(ahead, kData);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.text, "[\"caf" + r + "\"]");
    EXPECT_TRUE(got.lossy);
}

namespace {

// Whether a new file can be made in `dir` (tried with a probe file, removed again).
bool can_create_in(const fs::path& dir) {
    // Documents can be a regular file in these tests, and then nothing can be created below it.
    if (!fs::is_directory(dir)) {
        return false;
    }
    const auto probe = dir / ".probe";
    // Actually creating a file takes into account permissions and the user running the test, which
    // looking at mode bits would not. The stream is a temporary and is closed at the end of the
    // condition, before the file is removed.
    if (!std::ofstream(probe)) {
        return false;
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

// Writes into a Documents folder arranged by `arrange` (which returns it): the write fails with
// a reason, nothing on disk changes, and the other file fares as the folder allows.
void expect_failed_write(const std::function<fs::path(const fs::path&)>& arrange) {
    // The caller's function receives the empty temporary root and must leave the obstacle in place
    // before the store starts. The listing is taken in between, so a leftover temporary file or a
    // .bak would make the comparison fail.
    TempDir tmp;
    const fs::path docs = arrange(tmp.path());
    const auto before = listing(tmp.path());
    StoreFiles store(docs);
    WriteResult w = write_now(store, kData, "new");
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.error.empty());
    EXPECT_EQ(listing(tmp.path()), before);
    // The other file is unaffected by this failure.
    EXPECT_EQ(write_now(store, kCategories, "[]").ok, can_create_in(docs));
}

}  // namespace

// The file starts as "ahead" and is changed to "changed" behind the store, so the text returned by
// the first read tells whether it came from memory or from disk.
TEST(StoreFiles, AReadAheadServesTheNextReadUnlessTheFileWasTouchedInBetween) {
    struct {
        const char* what;
        std::function<void(StoreFiles&)> between;  // after the file changed behind the store
        std::string first_read;
    } cases[] = {
        {"nothing in between: the content read ahead", [](StoreFiles&) {}, "ahead"},
        // The write is refused: the file is no longer what was read ahead.
        {"a write in between: the disk again",
         [](StoreFiles& s) {
             // Had this write gone through, the next read would return "written"; the expected
             // "changed" also shows that the refused write left the file alone.
             EXPECT_EQ(write_now(s, kData, "written").error, pellimo::kChangedOutside);
         },
         "changed"},
        {"kept aside in between: the disk again",
         [](StoreFiles& s) {
             // The callback refers to this local promise, so the lambda must not return before the
             // answer has arrived; the blocking get() below ensures that.
             std::promise<pellimo::KeepAsideResult> kept;
             s.keep_aside(kData, kDocs,
                          [&](pellimo::KeepAsideResult r) { kept.set_value(std::move(r)); });
             ASSERT_TRUE(kept.get_future().get().ok);
         },
         "changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        // The literal is split because the "a" of "ahead" is a hex digit and would become part of
        // the last escape. The mark itself must be missing from the text served ahead.
        spit(tmp.path() / kData,
             "\xEF\xBB\xBF"
             "ahead");
        StoreFiles store(tmp.path());
        store.read_ahead(kData, kDocs);
        // Without this wait the read-ahead could still be queued when the file changes, and would
        // then pick up "changed" itself.
        store.drain();
        spit(tmp.path() / kData, "changed");
        c.between(store);
        ReadResult first = read_now(store, kData);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_EQ(first.text, c.first_read);
        // Only the next read is served ahead; every later one reads the disk.
        spit(tmp.path() / kData, "later");
        EXPECT_EQ(read_now(store, kData).text, "later");
    }
}

TEST(StoreFiles, AFailedWriteReportsFailureAndLeavesTheOldFile) {
    struct {
        const char* what;
        std::function<fs::path(const fs::path&)> arrange;  // returns the Documents folder
    } cases[] = {
        {"Documents is a regular file",
         [](const fs::path& root) {
             spit(root / "Docs", "not a folder");
             return root / "Docs";
         }},
        {"the store file is a folder",
         [](const fs::path& root) {
             // The folder has an entry of its own, so the recursive listing also shows if a failed
             // write emptied it.
             fs::create_directories(root / "Docs" / kData / "inside");
             return root / "Docs";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failed_write(c.arrange);
    }
}

#ifndef _WIN32
// POSIX folder permissions; on Windows a file held by another program fails the write instead
// (tests/win/win_file_layer_test.cpp).
TEST(StoreFiles, AWriteIntoAReadOnlyFolderFailsAndLeavesTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders anyway; run as another user";
    }
    expect_failed_write([](const fs::path& root) {
        fs::create_directories(root / "Docs");
        spit(root / "Docs" / kData, "old");
        // Read and execute without write still lets the test list and enter the folder, but no
        // file can be created, renamed or removed in it.
        fs::permissions(root / "Docs", fs::perms::owner_read | fs::perms::owner_exec);
        return root / "Docs";
    });
}
#endif

namespace {

// Content made on demand, recording when and on which thread it was asked for.
class CountingText : public pellimo::WriteText {
  public:
    CountingText(std::string text, std::shared_future<void> gate = {})
        : text_(std::move(text)), gate_(std::move(gate)) {}
    // The returned view points into text_, so it is valid only while this object lives; the writes
    // hold it through a shared_ptr.
    std::optional<std::string_view> bytes() override {
        // Counted before waiting at the gate, because the test polls this number to learn that the
        // worker has arrived here.
        ++asked;
        thread = std::this_thread::get_id();
        // A default-constructed future has no state and waiting on it is undefined, so content
        // without a gate skips the wait.
        if (gate_.valid()) {
            gate_.wait();
        }
        if (text_.empty()) {
            return std::nullopt;  // the engine could not give the text
        }
        return text_;
    }
    // Atomic because the test thread polls it while the worker is still inside bytes().
    std::atomic<int> asked = 0;
    // A plain field, written on the thread that asks for the content; the test reads it only after
    // the queue has drained.
    std::thread::id thread;

  private:
    std::string text_;
    std::shared_future<void> gate_;
};

}  // namespace

TEST(StoreFiles, ContentIsMadeOnTheWorkerAndOnlyForWritesCarriedOut) {
    TempDir tmp;
    std::promise<void> open_gate;
    auto first = std::make_shared<CountingText>("first", open_gate.get_future().share());
    // Keeps a reference to every queued content, so that its count can still be read after the
    // store has let go of it.
    std::vector<std::shared_ptr<CountingText>> later;
    std::atomic<int> ok = 0;
    {
        StoreFiles store(tmp.path());
        store.write(kData, first, kDocs, [&](WriteResult r) { ok += r.ok; });
        // The worker is inside the first write's content now; these queue behind it and each
        // replaces the one before.
        while (first->asked == 0) {
            std::this_thread::yield();
        }
        // None of these can start while the gate is closed, so which of them get replaced does not
        // depend on timing.
        for (int i = 0; i < 4; ++i) {
            later.push_back(std::make_shared<CountingText>("later " + std::to_string(i)));
            store.write(kData, later.back(), kDocs, [&](WriteResult r) { ok += r.ok; });
        }
        // Must come before the drain, which would otherwise wait for a worker that is itself
        // waiting for the gate.
        open_gate.set_value();
        store.drain();
    }
    // All five writes report success although only two contents were made: a replaced write is
    // answered as ok as well, since newer content for the same file took its place.
    EXPECT_EQ(ok, 5);
    EXPECT_EQ(first->asked, 1);
    EXPECT_NE(first->thread, std::this_thread::get_id());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(later[i]->asked, 0) << "replaced before it started, never made: " << i;
    }
    EXPECT_EQ(later[3]->asked, 1);
    EXPECT_EQ(slurp(tmp.path() / kData), "later 3");

    // Content that cannot be had fails the write and leaves the file as it was.
    StoreFiles store(tmp.path());
    std::promise<WriteResult> failed;
    // The empty text makes bytes() return nothing, so the write has to fail instead of storing an
    // empty file over "later 3".
    store.write(kData, std::make_shared<CountingText>(""), kDocs,
                [&](WriteResult r) { failed.set_value(r); });
    WriteResult r = failed.get_future().get();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(slurp(tmp.path() / kData), "later 3");
}
