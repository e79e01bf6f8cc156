// Names for files the page downloads: the suggested name, or a numbered one when it is taken.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pellimo {

// The suggested name reduced to one plain file name: no folders, no leading dots that would
// hide it, never empty.
std::string safe_download_name(std::string_view suggested);

// "name.ext" → "name (n).ext"; a name without an extension gets the number at the end.
std::string numbered_name(std::string_view name, unsigned n);

// The first of name, "name (1)", "name (2)", ... in dir for which taken() is false.
std::filesystem::path free_download_path(
    const std::filesystem::path& dir, std::string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace pellimo
