// Download naming: suggested names reduced to a plain file name, and numbered on a clash.
#include "download_names.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

TEST(DownloadNames, NumbersTheNameBeforeItsExtension) {
    struct {
        const char* name;
        unsigned n;
        const char* expected;
    } cases[] = {
        {"note.html", 1, "note (1).html"},
        {"Pellimo备份_2024-01-02_3条.json", 2, "Pellimo备份_2024-01-02_3条 (2).json"},
        {"archive.tar.gz", 1, "archive.tar (1).gz"},
        {"README", 3, "README (3)"},
        {".hidden", 1, ".hidden (1)"},
        {"a.b.c", 12, "a.b (12).c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pellimo::numbered_name(c.name, c.n), c.expected);
    }
}

TEST(DownloadNames, ReducesTheSuggestedNameToOnePlainFileName) {
    struct {
        const char* suggested;
        const char* expected;
    } cases[] = {
        {"note.html", "note.html"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/x.json", "x.json"},
        {"dir\\win.txt", "win.txt"},
        {".bashrc", "bashrc"},
        {"..", "download"},
        {"", "download"},
        {"a/", "download"},
        {"tab\there", "tab_here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(pellimo::safe_download_name(c.suggested), c.expected);
    }
}

TEST(DownloadNames, PicksTheFirstFreeName) {
    struct {
        const char* what;
        std::set<std::string> taken;
        const char* expected;
    } cases[] = {
        {"free", {}, "n.json"},
        {"taken once", {"n.json"}, "n (1).json"},
        {"a gap is filled", {"n.json", "n (2).json"}, "n (1).json"},
        {"several taken", {"n.json", "n (1).json", "n (2).json"}, "n (3).json"},
    };
    const fs::path dir = "/downloads";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = pellimo::free_download_path(dir, "n.json", [&](const fs::path& p) {
            EXPECT_EQ(p.parent_path(), dir);
            return c.taken.contains(p.filename().string());
        });
        EXPECT_EQ(got, dir / c.expected);
    }
}
