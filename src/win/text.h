// Text conversions at the edge of the Win32 API: UTF-8 inside the program, UTF-16 outside.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace pellimo::win {

// UTF-16 from the system to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);
// UTF-8 to UTF-16 for the system; an ill-formed sequence becomes U+FFFD.
std::wstring widen(std::string_view text);

// A path as UTF-8 text, for messages (path::string() would use the ANSI code page).
std::string path_text(const std::filesystem::path& path);

// The system's own description of a Win32 error code (GetLastError) or HRESULT, as UTF-8,
// followed by the code itself.
std::string error_text(DWORD code);

}  // namespace pellimo::win
