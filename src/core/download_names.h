// Names for files the page downloads: the suggested name, or a numbered one when it is taken.
//
// Names are UTF-8 text (std::u8string), as the web engine gives them, and paths are built from
// that UTF-8 explicitly, so they come out right where the narrow encoding is something else.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pellimo {

// The suggested name reduced to one plain file name that every common file system accepts as
// an ordinary file: no folders, no leading dots that would hide it, no control characters, no
// ':' (which would name an alternate data stream on NTFS), no trailing dots or spaces (which
// Windows drops), no device name (CON, NUL, COM1, ...; it gets a '_' after its stem), never
// empty.
std::u8string safe_download_name(std::u8string_view suggested);

// "name.ext" → "name (n).ext"; a name without an extension gets the number at the end.
std::u8string numbered_name(std::u8string_view name, unsigned n);

// The first of name, "name (1)", "name (2)", ... in dir for which taken() is false.
std::filesystem::path free_download_path(
    const std::filesystem::path& dir, std::u8string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken);

// The bytes of a NUL-terminated UTF-8 string from a C API, as UTF-8 text.
inline std::u8string_view utf8_view(const char* text) {
    return text ? std::u8string_view(reinterpret_cast<const char8_t*>(text)) : std::u8string_view();
}

}  // namespace pellimo
