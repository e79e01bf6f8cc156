/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into readable messages. Both
 * converters call the API twice, first to measure and then to fill a string of that size;
 * path_text and error_text go through narrow.
 */
#include "win/text.h"

#include <cstdio>

namespace pellimo::win {

std::string narrow(std::wstring_view text) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate converts to U+FFFD.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    // With an explicit input length the size counts no terminating null.
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string path_text(const std::filesystem::path& path) {
    return narrow(path.native());
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // On failure the buffer stays null and the length 0, which gives an empty message.
    std::wstring message(buffer ? buffer : L"", length);
    LocalFree(buffer);
    // Trimmed so that the code can follow: in English, 5 gives "Access is denied (0x00000005)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(code));
    return message.empty() ? std::string("error ") + number : narrow(message) + " (" + number + ")";
}

}  // namespace pellimo::win
