#include "gtk/documents_dir.h"

#include <glib.h>

#include <system_error>

namespace pellimo::gtk {

namespace {

std::filesystem::path user_dir(GUserDirectory which, const char* fallback, bool create) {
    const std::filesystem::path home = g_get_home_dir();
    std::filesystem::path dir;
    // GLib reads ~/.config/user-dirs.dirs. The user-dirs tools set an entry to the home folder
    // itself to mean "none"; the store files do not belong loose in home, so that counts as unset.
    if (const char* configured = g_get_user_special_dir(which)) {
        dir = configured;
    }
    std::error_code ec;
    if (dir.empty() || std::filesystem::equivalent(dir, home, ec)) {
        dir = home / fallback;
    }
    if (create) {
        std::filesystem::create_directories(dir, ec);
    }
    return dir;
}

}  // namespace

std::filesystem::path documents_dir() {
    return user_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents", true);
}

std::filesystem::path download_dir() {
    return user_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads", false);
}

}  // namespace pellimo::gtk
