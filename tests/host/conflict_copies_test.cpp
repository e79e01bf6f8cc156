// Sync clients' conflict copies: which names count (strictly: they come from outside), and what
// the store lets the page do with them (read, list, set aside; never write).
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/conflict_copies.h"
#include "store_test_util.h"

namespace pellimo::test {
namespace {

// conflict_copy_of answers with the store file that a name is a copy of, or with an empty view
// when it is none. The name must match in full, so a path, a further suffix or another extension
// rules it out.
TEST(ConflictCopies, OnlyTheNamedPatternsBesideAStoreFileCount) {
    struct Case {
        std::string name;
        std::string_view of;
    };
    // Many refusals are one detail away from an accepted name: a date of seven digits instead of
    // eight, nothing after the last dash, brackets within brackets, a control character, or the
    // byte FF, which never occurs in UTF-8.
    const std::vector<Case> cases = {
        {"pellimo_data.sync-conflict-20260102-121500-ABCDEF7.json", kDataFile},
        {"pellimo_categories.sync-conflict-20260102-121500-Q2XYZ.json", kCategoriesFile},
        {"pellimo_data (conflicted copy).json", kDataFile},
        {"pellimo_data (conflicted copy 2026-01-02 121500).json", kDataFile},
        {"pellimo_data (张三's conflicted copy 2026-01-02).json", kDataFile},
        {"pellimo_categories (conflicted copy).json", kCategoriesFile},
        {"pellimo_data-DESKTOP-1A2B3C.json", kDataFile},
        {"pellimo_categories-laptop_2.json", kCategoriesFile},
        // Not conflict copies.
        {"pellimo_data.json", {}},
        {"pellimo_data.json.bak", {}},
        {"pellimo_data.unreadable-20260102-121500.json", {}},
        {"pellimo_data.sync-conflict-20260102-121500-ABCDEF7.json.merged", {}},
        {"pellimo_data.sync-conflict-2026012-121500-A.json", {}},
        {"pellimo_data.sync-conflict-20260102-121500-.json", {}},
        {"pellimo_data.sync-conflict-20260102-121500-AB/C.json", {}},
        {"pellimo_data (conflicted copy)/../../x.json", {}},
        {"pellimo_data (conflicted copy\\..\\x).json", {}},
        {"pellimo_data (copy).json", {}},
        {"pellimo_data (conflicted copy (2)).json", {}},
        {"pellimo_data (conflicted\ncopy).json", {}},
        {std::string("pellimo_data (conflicted copy \xff).json"), {}},
        {"pellimo_data-.json", {}},
        {"pellimo_data--x.json", {}},
        {"pellimo_data-a b.json", {}},
        {"pellimo_data-..json", {}},
        {"other_data-PC.json", {}},
        {"pellimo_data-PC.txt", {}},
        {"../pellimo_data-PC.json", {}},
        {"sub/pellimo_data-PC.json", {}},
        {"pellimo_data-" + std::string(300, 'a') + ".json", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conflict_copy_of(c.name), c.of) << c.name;
    }
}

TEST(ConflictCopies, TheStoreReadsListsAndSetsThemAsideButNeverWritesThem) {
    TempDir tmp;
    const std::string copy = "pellimo_data (conflicted copy).json";
    spit(tmp.path() / copy, "[{\"id\":\"c\"}]");
    spit(tmp.path() / "pellimo_data.sync-conflict-20260102-121500-ABC.json", "[]");
    // Already set aside, so it must not be listed again.
    spit(tmp.path() / "pellimo_data-PC.json.merged", "[]");
    spit(tmp.path() / "notes.txt", "x");
    // The name alone would pass as a copy, like the DESKTOP one above; only being a folder keeps
    // it out of the list.
    fs::create_directory(tmp.path() / "pellimo_data-FOLDER.json");
    StoreFiles store(tmp.path());

    // Waiting on the future keeps the locals captured by reference alive until the callback has
    // run.
    std::promise<std::vector<std::string>> listed;
    store.list_conflict_copies(kDocs, [&](std::vector<std::string> n) { listed.set_value(n); });
    auto names = listed.get_future().get();
    // A folder is read in no fixed order. Sorted by bytes, the name with a space after
    // pellimo_data comes before the one with a dot.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         copy, "pellimo_data.sync-conflict-20260102-121500-ABC.json"}));

    EXPECT_EQ(read_now(store, copy).text, "[{\"id\":\"c\"}]");
    // The file name itself is acceptable; the leading path is what makes the read fail.
    EXPECT_FALSE(read_now(store, "../" + copy).ok);
    EXPECT_FALSE(write_now(store, copy, "[]").ok);
    // The refusal above could still have touched the file, so its bytes are checked as well.
    EXPECT_EQ(slurp(tmp.path() / copy), "[{\"id\":\"c\"}]");

    auto set_aside_now = [&](const std::string& name) {
        std::promise<KeepAsideResult> p;
        store.set_aside(name, kDocs, [&](KeepAsideResult r) { p.set_value(std::move(r)); });
        return p.get_future().get();
    };
    // A name already taken is never replaced.
    spit(tmp.path() / (copy + ".merged"), "earlier");
    const KeepAsideResult moved = set_aside_now(copy);
    ASSERT_TRUE(moved.ok) << moved.error;
    // The plain suffix counts as the first name, so the next one tried is number 2.
    EXPECT_EQ(moved.kept_name, copy + ".merged-2");
    EXPECT_EQ(slurp(tmp.path() / (copy + ".merged")), "earlier");
    EXPECT_EQ(slurp(tmp.path() / moved.kept_name), "[{\"id\":\"c\"}]");
    // The copy was moved, not duplicated, so it will not be listed again.
    EXPECT_FALSE(fs::exists(tmp.path() / copy));
    // Only conflict copies move.
    EXPECT_FALSE(set_aside_now(kData).ok);
    // This file exists, so the refusal comes from its name and not from a missing file.
    EXPECT_FALSE(set_aside_now("notes.txt").ok);
}

}  // namespace
}  // namespace pellimo::test
