// Download naming: suggested names reduced to a plain file name that every common file system
// stores as an ordinary file, and numbered on a clash. Names are UTF-8 throughout.
#include "core/download_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <set>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// UTF-8 text as the bytes it is. Comparisons go through this because Debian's GoogleTest
// library is built without its char8_t printers, which EXPECT_EQ on u8 strings would link to.
std::string show(std::u8string_view s) {
    return std::string(s.begin(), s.end());
}

TEST(DownloadNames, NumbersTheNameBeforeItsExtension) {
    struct {
        const char8_t* name;
        unsigned n;
        const char8_t* expected;
    } cases[] = {
        {u8"note.html", 1, u8"note (1).html"},
        {u8"Pellimo备份_2024-01-02_3条.json", 2, u8"Pellimo备份_2024-01-02_3条 (2).json"},
        {u8"archive.tar.gz", 1, u8"archive.tar (1).gz"},
        {u8"README", 3, u8"README (3)"},
        {u8".hidden", 1, u8".hidden (1)"},
        {u8"a.b.c", 12, u8"a.b (12).c"},
        {u8"CON_.html", 1, u8"CON_ (1).html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.name));
        EXPECT_EQ(show(pellimo::numbered_name(c.name, c.n)), show(c.expected));
    }
}

TEST(DownloadNames, ReducesTheSuggestedNameToOnePlainFileName) {
    struct {
        const char8_t* suggested;
        const char8_t* expected;
    } cases[] = {
        {u8"note.html", u8"note.html"},
        {u8"Pellimo备份_2024-01-02_3条.json", u8"Pellimo备份_2024-01-02_3条.json"},
        {u8"../../etc/passwd", u8"passwd"},
        {u8"/abs/path/x.json", u8"x.json"},
        {u8"dir\\win.txt", u8"win.txt"},
        {u8".bashrc", u8"bashrc"},
        {u8"..", u8"download"},
        {u8"", u8"download"},
        {u8"a/", u8"download"},
        {u8"tab\there", u8"tab_here"},
        // Windows drops trailing dots and spaces, so "a." and "a" would be one file.
        {u8"note.", u8"note"},
        {u8"note. . ", u8"note"},
        {u8"note.html ", u8"note.html"},
        {u8" . ", u8"download"},
        {u8"a b.c d", u8"a b.c d"},
        // A colon names an NTFS alternate data stream of the file before it.
        {u8"a:b.json", u8"a_b.json"},
        {u8"C:note.json", u8"C_note.json"},
        {u8"x::$DATA", u8"x__$DATA"},
        // Device names, in any case and with any extension, are devices on Windows.
        {u8"CON", u8"CON_"},
        {u8"CON.html", u8"CON_.html"},
        {u8"con.tar.gz", u8"con_.tar.gz"},
        {u8"nul", u8"nul_"},
        {u8"aux.txt", u8"aux_.txt"},
        {u8"Prn.json", u8"Prn_.json"},
        {u8"COM1", u8"COM1_"},
        {u8"com9.txt", u8"com9_.txt"},
        {u8"LPT1", u8"LPT1_"},
        {u8"lpt3.html", u8"lpt3_.html"},
        {u8"COM¹.txt", u8"COM¹_.txt"},
        {u8"CON .html", u8"CON _.html"},
        {u8"dir/NUL.", u8"NUL_"},
        // Names that only resemble device names stay as they are.
        {u8"CONSOLE.html", u8"CONSOLE.html"},
        {u8"COM0", u8"COM0"},
        {u8"COM10.txt", u8"COM10.txt"},
        {u8"LPT", u8"LPT"},
        {u8"xcon.html", u8"xcon.html"},
        {u8"my nul.txt", u8"my nul.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.suggested));
        EXPECT_EQ(show(pellimo::safe_download_name(c.suggested)), show(c.expected));
    }
}

TEST(DownloadNames, PicksTheFirstFreeName) {
    struct {
        const char* what;
        std::set<std::u8string> taken;
        const char8_t* expected;
    } cases[] = {
        {"free", {}, u8"n.json"},
        {"taken once", {u8"n.json"}, u8"n (1).json"},
        {"a gap is filled", {u8"n.json", u8"n (2).json"}, u8"n (1).json"},
        {"several taken", {u8"n.json", u8"n (1).json", u8"n (2).json"}, u8"n (3).json"},
    };
    const fs::path dir = "/downloads";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = pellimo::free_download_path(dir, u8"n.json", [&](const fs::path& p) {
            EXPECT_EQ(p.parent_path(), dir);
            return c.taken.contains(p.filename().u8string());
        });
        EXPECT_EQ(got, dir / fs::path(std::u8string(c.expected)));
    }
}

// The path is built from the UTF-8 name itself, never through the narrow encoding, so each
// character of the name comes out as itself in the path's UTF-8 form.
TEST(DownloadNames, PathsKeepTheNameAsUtf8) {
    const fs::path dir(u8"/home/ü/Télécharger");
    struct {
        const char8_t* suggested;
        std::set<std::u8string> taken;
        std::u8string expected;  // the whole path, spelled out
    } cases[] = {
        {u8"Pellimo备份_2024-01-02_3条.json",
         {},
         u8"/home/ü/Télécharger/Pellimo备份_2024-01-02_3条.json"},
        {u8"Pellimo备份.json",
         {u8"Pellimo备份.json"},
         u8"/home/ü/Télécharger/Pellimo备份 (1).json"},
        {u8"笔记 😀.html", {}, u8"/home/ü/Télécharger/笔记 😀.html"},
        {u8"ä:ö.html", {}, u8"/home/ü/Télécharger/ä_ö.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.suggested));
        auto got = pellimo::free_download_path(dir, c.suggested, [&](const fs::path& p) {
            return c.taken.contains(p.filename().u8string());
        });
        EXPECT_EQ(show(got.generic_u8string()), show(c.expected));
        EXPECT_EQ(show(got.filename().u8string()),
                  show(fs::path(c.expected).filename().u8string()));
    }
}

// The application takes its locale from the environment, and many containers and CI runners set
// none: the C locale, ASCII. Names still reach the disk as their UTF-8 bytes, and a clash is still
// seen as one: in the C locale, and in the one this test's environment names ("").
TEST(DownloadNames, FilesGetTheirUtf8NamesOnDiskWhateverTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", ""}) {
        SCOPED_TRACE(std::string("locale \"") + locale + "\"");
        std::setlocale(LC_ALL, locale);
        pellimo::test::TempDir tmp;
        auto exists = [](const fs::path& p) { return fs::exists(fs::symlink_status(p)); };
        for (const char8_t* suggested :
             {u8"Pellimo备份_20240131_4条.json", u8"Pellimo备份_20240131_4条.json", u8"笔记 😀.html",
              u8"第1篇:草稿.txt"}) {
            const fs::path path = pellimo::free_download_path(tmp.path(), suggested, exists);
            std::ofstream(path) << "x";
        }
        std::set<std::string> on_disk;
        for (const auto& entry : fs::directory_iterator(tmp.path())) {
            on_disk.insert(show(entry.path().filename().u8string()));
        }
        // The bytes spelled out, so that no conversion in this test can hide one in the code.
        EXPECT_EQ(on_disk, (std::set<std::string>{
                               "Pellimo\xE5\xA4\x87\xE4\xBB\xBD_20240131_4\xE6\x9D\xA1.json",
                               "Pellimo\xE5\xA4\x87\xE4\xBB\xBD_20240131_4\xE6\x9D\xA1 (1).json",
                               "\xE7\xAC\x94\xE8\xAE\xB0 \xF0\x9F\x98\x80.html",
                               "\xE7\xAC\xAC"
                               "1\xE7\xAF\x87_\xE8\x8D\x89\xE7\xA8\xBF.txt",
                           }));
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST(DownloadNames, ReadsUtf8FromACString) {
    EXPECT_EQ(show(pellimo::utf8_view("Pellimo\xE5\xA4\x87")), show(u8"Pellimo备"));
    EXPECT_EQ(show(pellimo::utf8_view(nullptr)), "");
}

}  // namespace
