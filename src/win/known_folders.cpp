/*
 * Asks the Windows shell for the user's folders. One helper does each lookup and turns a failure
 * or an empty answer into StartupError, so callers get a non-empty path or an exception.
 */
#include "win/known_folders.h"

// windows.h first: the shell headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "application.h"
#include "win/text.h"

namespace pellimo::win {

namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id, DWORD flags, const char* what) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &raw);
    std::filesystem::path path;
    if (SUCCEEDED(hr) && raw) {
        path = raw;
    }
    // The shell's string has to be freed on failure as well; null is accepted.
    CoTaskMemFree(raw);
    if (FAILED(hr) || path.empty()) {
        throw StartupError(std::string("cannot find the ") + what +
                           " folder: " + error_text(static_cast<DWORD>(hr)));
    }
    return path;
}

}  // namespace

std::filesystem::path documents_dir() {
    return known_folder(FOLDERID_Documents, KF_FLAG_CREATE, "Documents");
}

std::filesystem::path download_dir() {
    return known_folder(FOLDERID_Downloads, 0, "Downloads");
}

// The flag creates only the parent folder; Pellimo is merely appended to the path here.
std::filesystem::path web_data_dir() {
    return known_folder(FOLDERID_LocalAppData, KF_FLAG_CREATE, "local application data") /
           L"Pellimo";
}

}  // namespace pellimo::win
