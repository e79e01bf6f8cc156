// Where the user's folders are on Windows: the shell's known folders, never environment
// variables, so a redirected Documents folder (OneDrive, a network share) is found as Explorer
// shows it.
#pragma once

#include <filesystem>

namespace pellimo::win {

// The Documents folder, created when missing. Throws StartupError when the shell has none.
std::filesystem::path documents_dir();

// The Downloads folder; made by the first download when missing.
std::filesystem::path download_dir();

// The web engine's data (local storage and caches): %LOCALAPPDATA%\Pellimo.
std::filesystem::path web_data_dir();

}  // namespace pellimo::win
