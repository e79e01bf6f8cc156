// The store's Win32 file layer against the real file system: wide names, atomic replacement, and
// what happens when another program holds a store file open.
#include "win/win_file_layer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "../host/temp_dir.h"

namespace fs = std::filesystem;
using pellimo::FileOutcome;
using pellimo::test::TempDir;
using pellimo::win::RetryPolicy;
using pellimo::win::WinFileLayer;

namespace {

// Reads with a standard stream, apart from the layer under test, so a fault in the layer's own
// reading cannot hide a bad write. A file that cannot be opened gives an empty string, the same as
// an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so no handle of ours is left to
// make a later exclusive open fail.
void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Counts direct children only; a subfolder counts as one, whatever it holds.
size_t entries(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

// Opens `path` the way a scanner that shares nothing would: no other handle may read, write,
// rename or delete it until the handle is closed.
HANDLE hold_exclusively(const fs::path& path) {
    // The share mode of 0 shuts the others out, not the access asked for. The caller checks for
    // INVALID_HANDLE_VALUE and closes the handle.
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Two tests share this policy: its waiting has to outlast a 60 ms hold in one, and has to end by
// itself in the other, where the handle is closed only after the calls return.
constexpr RetryPolicy kQuickRetries{6, std::chrono::milliseconds(20),
                                    std::chrono::milliseconds(100)};

TEST(WinFileLayer, WritesAndReadsFilesWithWideNames) {
    TempDir tmp;
    WinFileLayer files;
    const fs::path names[] = {L"pellimo_data.json", L"备份 数据.json", L"Ä ö ß.json"};
    for (const auto& name : names) {
        // Names the failing case by its length in UTF-8 bytes: 17, 18 or 13.
        SCOPED_TRACE(name.u8string().size());
        const auto path = tmp.path() / name;
        const std::string content = "[{\"title\":\"中文 😀\"}]";
        ASSERT_TRUE(files.replace_file(path, content).ok());
        std::string back;
        ASSERT_TRUE(files.read_file(path, back).ok());
        EXPECT_EQ(back, content);
        // Reading back through the layer alone would miss a conversion that writing applies and
        // reading undoes; this looks at the bytes on disk.
        EXPECT_EQ(slurp(path), content);
    }
    // Nothing but the files themselves: no temporary file is left behind.
    EXPECT_EQ(entries(tmp.path()), std::size(names));
}

TEST(WinFileLayer, ReplacesAnExistingFileWhole) {
    TempDir tmp;
    WinFileLayer files;
    const auto path = tmp.path() / L"pellimo_data.json";
    // Far longer than the new content, so a write over the old bytes without cutting the file
    // would leave a tail of x.
    spit(path, std::string(100000, 'x'));
    ASSERT_TRUE(files.replace_file(path, "short").ok());
    EXPECT_EQ(slurp(path), "short");
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(WinFileLayer, ReportsMissingAndFailedReadsApart) {
    TempDir tmp;
    WinFileLayer files;
    std::string out;
    const FileOutcome missing = files.read_file(tmp.path() / L"nothing.json", out);
    EXPECT_EQ(missing.status, FileOutcome::Status::Missing);
    // Windows has a separate error code for a missing folder on the way; it must count as Missing
    // too.
    const FileOutcome no_folder = files.read_file(tmp.path() / L"no" / L"nothing.json", out);
    EXPECT_EQ(no_folder.status, FileOutcome::Status::Missing);
    // The folder exists but cannot be read as a file, so the answer has to be Failed, with a text.
    const FileOutcome folder = files.read_file(tmp.path(), out);
    EXPECT_EQ(folder.status, FileOutcome::Status::Failed);
    EXPECT_NE(folder.error.find("cannot read"), std::string::npos) << folder.error;
}

TEST(WinFileLayer, WaitsForAFileHeldForAMoment) {
    TempDir tmp;
    WinFileLayer files(kQuickRetries);
    const auto path = tmp.path() / L"pellimo_data.json";
    spit(path, "old");
    HANDLE held = hold_exclusively(path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // From here to join() nothing may leave the test early, as a failed ASSERT would: destroying a
    // thread that is still joinable ends the whole program.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        CloseHandle(held);
    });
    const FileOutcome outcome = files.replace_file(path, "new");
    // Joining first makes sure the handle is closed before slurp opens the file, even if the write
    // gave up early.
    release.join();
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(WinFileLayer, AFileThatStaysHeldFailsTheWriteAndKeepsTheOldContent) {
    TempDir tmp;
    WinFileLayer files(kQuickRetries);
    const auto path = tmp.path() / L"pellimo_data.json";
    spit(path, "old");
    HANDLE held = hold_exclusively(path);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileOutcome outcome = files.replace_file(path, "new");
    std::string read_while_held;
    const FileOutcome read = files.read_file(path, read_while_held);
    // Both calls ran against the held file. It is released before the checks, since slurp could
    // not open it otherwise and would return an empty string.
    CloseHandle(held);
    EXPECT_EQ(outcome.status, FileOutcome::Status::Failed);
    EXPECT_NE(outcome.error.find("cannot write"), std::string::npos) << outcome.error;
    // A held file is still there, so the read must not pass for Missing.
    EXPECT_EQ(read.status, FileOutcome::Status::Failed);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries(tmp.path()), 1u) << "the temporary file is removed";
}

TEST(WinFileLayer, BacksUpTheCurrentContent) {
    TempDir tmp;
    WinFileLayer files;
    const auto path = tmp.path() / L"pellimo_data.json";
    const auto backup = tmp.path() / L"pellimo_data.json.bak";
    EXPECT_EQ(files.copy_to_backup(path, backup).status, FileOutcome::Status::Missing);
    // With nothing to copy, no empty backup may appear either.
    EXPECT_FALSE(fs::exists(backup));
    spit(path, "before");
    ASSERT_TRUE(files.copy_to_backup(path, backup).ok());
    EXPECT_EQ(slurp(backup), "before");
    // The backup is a copy: the source stays in place with its content.
    EXPECT_EQ(slurp(path), "before");
}

TEST(WinFileLayer, MakesNestedFolders) {
    TempDir tmp;
    WinFileLayer files;
    const auto dir = tmp.path() / L"文档" / L"深";
    ASSERT_TRUE(files.make_directories(dir).ok());
    EXPECT_TRUE(fs::is_directory(dir));
    // A plain file stands where a parent folder is needed, so the call must report failure.
    spit(tmp.path() / L"file", "x");
    EXPECT_FALSE(files.make_directories(tmp.path() / L"file" / L"sub").ok());
}

TEST(WinFileLayer, WritesThroughASymbolicLinkAndKeepsIt) {
    TempDir tmp;
    WinFileLayer files;
    // The target lives in another folder than the link, so the counts at the end can tell where a
    // leftover would lie.
    const fs::path elsewhere = tmp.path() / L"同步";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / L"pellimo_data.json";
    spit(target, "old");
    struct {
        const char* what;
        // A relative target is resolved from the link's own folder, not from the current
        // directory.
        fs::path link_to;  // as stored in the link
    } cases[] = {
        {"an absolute link", target},
        {"a relative link", fs::path(L"同步") / L"pellimo_data.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = tmp.path() / L"pellimo_data.json";
        // Removes the link of the round before and not its target. In the first round there is
        // nothing to delete, and the result is ignored.
        DeleteFileW(link.c_str());
        // Wine answers that it made the link but makes none; Windows without developer mode or
        // the right to make links refuses.
        if (!CreateSymbolicLinkW(link.c_str(), c.link_to.c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
            GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // The skip leaves the whole test, not just this round.
            GTEST_SKIP() << "no symbolic links can be made here";
        }
        // The text differs per round, so content left by the first round cannot pass for a write
        // in the second.
        const std::string content = std::string("new through ") + c.what;
        ASSERT_TRUE(files.replace_file(link, content).ok());
        // The attributes are those of the link itself; a plain file put in its place would lack
        // this bit.
        EXPECT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(slurp(target), content);
        std::string read;
        ASSERT_TRUE(files.read_file(link, read).ok());
        EXPECT_EQ(read, content);
        // No temporary file left in either folder.
        EXPECT_EQ(entries(elsewhere), 1u);
        // The link and the target's folder.
        EXPECT_EQ(entries(tmp.path()), 2u);
    }
}

}  // namespace
