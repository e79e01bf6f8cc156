// The store never writes over a version of a file that it has not seen: another program's
// change makes the write fail (kChangedOutside) until the file is read again, and check()
// tells such a change from the store's own writes by content.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "store_test_util.h"

namespace pellimo::test {
namespace {

bool check_now(StoreFiles& store, const std::string& name) {
    std::promise<bool> p;
    store.check(name, kDocs, [&](bool changed) { p.set_value(changed); });
    return p.get_future().get();
}

// What happens to the file between the store's last contact with it and the next write.
enum class Outside {
    Nothing,
    SameBytesRenamedOver,
    OtherBytes,
    OtherBytesSameSize,
    Removed,
    Created
};

void act(Outside outside, const fs::path& file) {
    switch (outside) {
        case Outside::Nothing:
            break;
        case Outside::SameBytesRenamedOver: {
            const std::string bytes = slurp(file);
            spit(file.string() + ".tmp", bytes);
            fs::rename(file.string() + ".tmp", file);
            break;
        }
        case Outside::OtherBytes:
            spit(file.string() + ".tmp", "[{\"id\":\"outside\"}]");
            fs::rename(file.string() + ".tmp", file);
            break;
        case Outside::OtherBytesSameSize: {
            // Written in place, same length: size and identity stay, only the content tells.
            std::string bytes = slurp(file);
            bytes[bytes.size() - 3] = bytes[bytes.size() - 3] == 'a' ? 'b' : 'a';
            spit(file, bytes);
            break;
        }
        case Outside::Removed:
            fs::remove(file);
            break;
        case Outside::Created:
            spit(file, "[{\"id\":\"late\"}]");
            break;
    }
}

TEST(OutsideChange, AWriteNeverReplacesAVersionTheStoreHasNotSeen) {
    struct Case {
        const char* what;
        bool file_at_start;
        bool last_contact_is_write;  // else a read
        Outside outside;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing happened since the read", true, false, Outside::Nothing, false},
        {"nothing happened since the store's own write", true, true, Outside::Nothing, false},
        {"the same bytes renamed over the file", true, true, Outside::SameBytesRenamedOver, false},
        {"other bytes renamed over the file after a read", true, false, Outside::OtherBytes, true},
        {"other bytes renamed over the file after a write", true, true, Outside::OtherBytes, true},
        {"a change in place of the same size", true, true, Outside::OtherBytesSameSize, true},
        {"the file was removed", true, false, Outside::Removed, false},
        {"a file arrived where there was none", false, false, Outside::Created, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path file = tmp.path() / kData;
        if (c.file_at_start) {
            spit(file, "[{\"id\":\"a\",\"name\":\"first\"}]");
        }
        StoreFiles store(tmp.path());
        read_now(store, kData);
        if (c.last_contact_is_write) {
            ASSERT_TRUE(write_now(store, kData, "[{\"id\":\"a\",\"name\":\"mine\"}]").ok);
        }
        act(c.outside, file);
        const std::string before = fs::exists(file) ? slurp(file) : "";

        EXPECT_EQ(check_now(store, kData), c.changed);
        const WriteResult refused = write_now(store, kData, "[{\"id\":\"a\",\"name\":\"next\"}]");
        EXPECT_EQ(refused.ok, !c.changed) << refused.error;
        if (c.changed) {
            EXPECT_EQ(refused.error, kChangedOutside);
            EXPECT_EQ(slurp(file), before);
            // Still refused, however often it is tried, until the store reads the file again.
            EXPECT_FALSE(write_now(store, kData, "[{\"id\":\"a\",\"name\":\"again\"}]").ok);
            EXPECT_EQ(read_now(store, kData).text, before);
            EXPECT_FALSE(check_now(store, kData));
            EXPECT_TRUE(write_now(store, kData, "[{\"id\":\"a\",\"name\":\"merged\"}]").ok);
            EXPECT_EQ(slurp(file), "[{\"id\":\"a\",\"name\":\"merged\"}]");
        } else {
            EXPECT_EQ(slurp(file), "[{\"id\":\"a\",\"name\":\"next\"}]");
        }
    }
}

TEST(OutsideChange, TheNotesFileAsPiecesIsCheckedTheSameWay) {
    TempDir tmp;
    const fs::path file = tmp.path() / kData;
    StoreFiles store(tmp.path());
    read_now(store, kData);  // no file
    ASSERT_TRUE(
        write_notes_now(store, NotesPatch{"", "1", "k1", "k1", std::nullopt}, "{\"id\":\"a\"}").ok);
    spit(file, "[{\"id\":\"b\"}]");
    const WriteResult refused =
        write_notes_now(store, NotesPatch{"1", "2", std::nullopt, "k1", std::nullopt},
                        "{\"id\":\"a\",\"name\":\"x\"}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, kChangedOutside);
    EXPECT_EQ(slurp(file), "[{\"id\":\"b\"}]");
    // The pieces took the patch: once the file is read again, the next patch writes them all.
    read_now(store, kData);
    EXPECT_TRUE(write_notes_now(store,
                                NotesPatch{"2", "3", std::string("k1,k2"), "k2", std::nullopt},
                                "{\"id\":\"b\"}")
                    .ok);
    EXPECT_EQ(slurp(file), "[{\"id\":\"a\",\"name\":\"x\"},{\"id\":\"b\"}]");
}

TEST(OutsideChange, AFileNeverReadIsNotCheckedAndTheCategoriesFileIsCheckedOnItsOwn) {
    TempDir tmp;
    spit(tmp.path() / kCategories, "[\"a\"]");
    StoreFiles store(tmp.path());
    EXPECT_FALSE(check_now(store, kCategories));
    EXPECT_TRUE(write_now(store, kCategories, "[\"b\"]").ok);
    spit(tmp.path() / kCategories, "[\"c\"]");
    EXPECT_TRUE(check_now(store, kCategories));
    EXPECT_FALSE(check_now(store, kData));
    EXPECT_FALSE(write_now(store, kCategories, "[\"d\"]").ok);
}

// A closing host waits for the page to merge after a refusal as changed outside, but brings the
// window back for a failure of the disk: the store tells the two apart, by each file's last write.
TEST(OutsideChange, TheStoreTellsARefusalAsChangedOutsideFromAFailureOfTheDisk) {
    TempDir tmp;
    const fs::path data = tmp.path() / kData;
    const fs::path cats = tmp.path() / kCategories;
    spit(data, "[]");
    StoreFiles store(tmp.path());
    read_now(store, kData);
    struct Step {
        const char* what;
        std::function<void()> act;
        size_t failed;
        bool only_changed_outside;
    };
    const std::vector<Step> steps = {
        {"nothing written yet", [] {}, 0, false},
        {"the notes file changed outside: its write is refused",
         [&] {
             spit(data, "[{\"id\":\"outside\"}]");
             EXPECT_FALSE(write_now(store, kData, "[{\"id\":\"mine\"}]").ok);
         },
         1, true},
        {"the category file cannot be written (a folder in its place)",
         [&] {
             fs::create_directory(cats);
             EXPECT_FALSE(write_now(store, kCategories, "[\"a\"]").ok);
         },
         2, false},
        {"the category file written once the folder went",
         [&] {
             fs::remove(cats);
             EXPECT_TRUE(write_now(store, kCategories, "[\"a\"]").ok);
         },
         1, true},
        {"the notes file read again, and the merged store written",
         [&] {
             read_now(store, kData);
             EXPECT_TRUE(write_now(store, kData, "[{\"id\":\"outside\"},{\"id\":\"mine\"}]").ok);
         },
         0, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(store.failed_writes().size(), step.failed);
        EXPECT_EQ(store.only_changed_outside_failed(), step.only_changed_outside);
    }
}

}  // namespace
}  // namespace pellimo::test

namespace pellimo::test {
namespace {

TEST(OwnCopy, TheHostKeepsWhatItLastReadWholeOrWroteAndThePageMayOnlyReadIt) {
    TempDir docs;
    TempDir data;
    const fs::path own = data.path() / "store-copy";
    const std::string own_sel(kOwnCopySelector);
    spit(docs.path() / kData, "[{\"id\":\"a\"}]");
    StoreFiles store(docs.path(), nullptr, own);
    read_now(store, kData);
    EXPECT_EQ(slurp(own / kData), "[{\"id\":\"a\"}]");
    ASSERT_TRUE(write_now(store, kData, "[{\"id\":\"b\"}]").ok);
    EXPECT_EQ(slurp(own / kData), "[{\"id\":\"b\"}]");
    // A file cut short (still downloading) is read, but does not replace the copy.
    spit(docs.path() / kData, "[{\"id\":\"c\"},{\"id");
    read_now(store, kData);
    EXPECT_EQ(slurp(own / kData), "[{\"id\":\"b\"}]");
    // Gone from the Documents folder: the copy is still there for the page to read.
    fs::remove(docs.path() / kData);
    EXPECT_FALSE(read_now(store, kData).ok);
    EXPECT_EQ(read_now(store, kData, own_sel).text, "[{\"id\":\"b\"}]");
    EXPECT_FALSE(write_now(store, kData, "[]", own_sel).ok);
    EXPECT_FALSE(read_now(store, "../" + kData, own_sel).ok);
    EXPECT_EQ(slurp(own / kData), "[{\"id\":\"b\"}]");
}

}  // namespace
}  // namespace pellimo::test
