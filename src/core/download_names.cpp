/*
 * Turns a suggested download name into a path the caller accepts. The text is first reduced to one
 * plain file name, then numbered variants are tried until taken() returns false. Nothing here
 * looks at the disk itself: taken() alone decides whether a path is in use.
 */
#include "core/download_names.h"

#include <array>
#include <string>

namespace pellimo {

namespace {

bool is_dot_or_space(char8_t c) {
    return c == u8'.' || c == u8' ';
}

char8_t ascii_upper(char8_t c) {
    return c >= u8'a' && c <= u8'z' ? static_cast<char8_t>(c - u8'a' + u8'A') : c;
}

// Windows treats these as devices whatever follows the first dot ("CON.html" is CON), and
// ignores spaces before that dot. Compared without regard to ASCII case.
bool is_device_name(std::u8string_view name) {
    static constexpr std::array<std::u8string_view, 4> kPlain = {u8"CON", u8"PRN", u8"AUX",
                                                                 u8"NUL"};
    // COM and LPT take a digit 1-9, or a superscript one, two or three.
    static constexpr std::array<std::u8string_view, 12> kDeviceDigits = {
        u8"1", u8"2", u8"3", u8"4", u8"5", u8"6", u8"7", u8"8", u8"9", u8"¹", u8"²", u8"³"};
    std::u8string_view stem = name.substr(0, name.find(u8'.'));
    while (!stem.empty() && stem.back() == u8' ') {
        stem.remove_suffix(1);
    }
    std::u8string upper;
    for (char8_t c : stem) {
        upper.push_back(ascii_upper(c));
    }
    for (auto plain : kPlain) {
        if (upper == plain) {
            return true;
        }
    }
    for (std::u8string_view prefix : {std::u8string_view(u8"COM"), std::u8string_view(u8"LPT")}) {
        if (upper.starts_with(prefix)) {
            for (auto digit : kDeviceDigits) {
                // The whole remainder must match, so COM1 is a device but COM and COM10 are not. A
                // superscript digit takes several bytes, hence strings rather than single
                // characters.
                if (upper.substr(prefix.size()) == digit) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::u8string safe_download_name(std::u8string_view suggested) {
    // Both separators count on every platform: "a/b\c.txt" leaves "c.txt", and a name ending in a
    // separator leaves nothing, which becomes "download" below.
    const auto slash = suggested.find_last_of(u8"/\\");
    if (slash != std::u8string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    while (!suggested.empty() && is_dot_or_space(suggested.front())) {
        suggested.remove_prefix(1);
    }
    while (!suggested.empty() && is_dot_or_space(suggested.back())) {
        suggested.remove_suffix(1);
    }
    std::u8string name;
    for (char8_t c : suggested) {
        // char8_t is unsigned, so the bytes of multi-byte UTF-8 characters are above 0x20 and pass
        // unchanged.
        name.push_back(c < 0x20 || c == u8':' ? u8'_' : c);
    }
    if (name.empty()) {
        return u8"download";
    }
    // The underscore goes before the first dot, where the device check stops reading: "con.txt"
    // becomes "con_.txt" and "NUL" becomes "NUL_".
    if (is_device_name(name)) {
        name.insert(name.find(u8'.') == std::u8string::npos ? name.size() : name.find(u8'.'),
                    u8"_");
    }
    return name;
}

std::u8string numbered_name(std::u8string_view name, unsigned n) {
    const auto dot = name.rfind(u8'.');
    const std::string digits = std::to_string(n);
    const std::u8string number = u8" (" + std::u8string(digits.begin(), digits.end()) + u8")";
    // A dot at the very start marks no extension. Otherwise the last dot splits, so "a.tar.gz"
    // with 1 gives "a.tar (1).gz".
    if (dot == std::u8string_view::npos || dot == 0) {
        return std::u8string(name) + number;
    }
    return std::u8string(name.substr(0, dot)) + number + std::u8string(name.substr(dot));
}

std::filesystem::path free_download_path(
    const std::filesystem::path& dir, std::u8string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::u8string name = safe_download_name(suggested);
    auto path = dir / std::filesystem::path(name);
    // Each try numbers the original name, so suffixes do not pile up.
    for (unsigned n = 1; taken(path); ++n) {
        path = dir / std::filesystem::path(numbered_name(name, n));
    }
    return path;
}

}  // namespace pellimo
