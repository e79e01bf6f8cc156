/*
 * Turns a name suggested for a download into a path in a given folder that the caller's check
 * reports as free. The name is first cut down to one plain component, then numbered until the
 * check passes.
 */
#include "download_names.h"

namespace pellimo {

std::string safe_download_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    // Stripping after the folder cut means "a/.." leaves nothing and ends up as "download".
    while (!suggested.empty() && (suggested.front() == '.' || suggested.front() == ' ')) {
        suggested.remove_prefix(1);
    }
    std::string name;
    for (char c : suggested) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would turn into '_' too.
        name.push_back(static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    }
    return name.empty() ? std::string("download") : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
    const auto dot = name.rfind('.');
    const std::string number = " (" + std::to_string(n) + ")";
    // A dot at position 0 starts the name rather than an extension. Otherwise the last dot counts:
    // "a.tar.gz" with 1 gives "a.tar (1).gz".
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name) + number;
    }
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::filesystem::path free_download_path(
    const std::filesystem::path& dir, std::string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::string name = safe_download_name(suggested);
    auto path = dir / name;
    // Numbers the original name each time, so "a (1).txt" is followed by "a (2).txt". There is no
    // upper limit; only taken() ends the loop.
    for (unsigned n = 1; taken(path); ++n) {
        path = dir / numbered_name(name, n);
    }
    return path;
}

}  // namespace pellimo
