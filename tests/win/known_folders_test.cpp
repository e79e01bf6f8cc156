// The user's folders come from the shell's known folders (under wine: the test's own prefix).
#include "win/known_folders.h"

#include <gtest/gtest.h>
// windows.h first: the shell headers build on it.
#include <windows.h>

#include <shlobj.h>

namespace fs = std::filesystem;

namespace {

fs::path shell_folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    return path;
}

TEST(KnownFolders, DocumentsIsTheShellsPersonalFolderAndExists) {
    const fs::path documents = pellimo::win::documents_dir();
    EXPECT_TRUE(documents.is_absolute());
    EXPECT_TRUE(fs::is_directory(documents));
    // The older API names the same folder.
    EXPECT_TRUE(fs::equivalent(documents, shell_folder(CSIDL_PERSONAL)));
}

TEST(KnownFolders, WebDataLivesInLocalAppData) {
    const fs::path data = pellimo::win::web_data_dir();
    EXPECT_EQ(data.filename(), L"Pellimo");
    EXPECT_TRUE(fs::equivalent(data.parent_path(), shell_folder(CSIDL_LOCAL_APPDATA)));
}

TEST(KnownFolders, DownloadsIsAFolderOfItsOwn) {
    const fs::path downloads = pellimo::win::download_dir();
    EXPECT_TRUE(downloads.is_absolute());
    EXPECT_NE(downloads, pellimo::win::documents_dir());
}

}  // namespace
