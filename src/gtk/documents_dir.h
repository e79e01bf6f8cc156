// Where the user's folders are: the XDG user directories, as the desktop configured them.
#pragma once

#include <filesystem>

namespace pellimo::gtk {

// The Documents folder (XDG_DOCUMENTS_DIR, else ~/Documents), created when missing.
std::filesystem::path documents_dir();

// The Download folder (XDG_DOWNLOAD_DIR, else ~/Downloads); made by the first download.
std::filesystem::path download_dir();

}  // namespace pellimo::gtk
