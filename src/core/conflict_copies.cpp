/*
 * Decides from a file name alone whether it is a sync client's duplicate of a store file, and
 * builds the name such a copy gets after merging. conflict_copy_of first turns away names that are
 * not plain or lack the extension, then takes a store file's stem off the front and gives what is
 * left, the tag, to the three pattern checks. Nothing here touches the disk or keeps state.
 */
#include "core/conflict_copies.h"

#include <array>

#include "core/store_files.h"

namespace pellimo {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool all_digits(std::string_view s, size_t n) {
    if (s.size() != n) {
        return false;
    }
    for (char c : s) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// What every accepted name must be, whatever its pattern.
bool plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without the cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|') {
            return false;
        }
    }
    bool lossy = false;
    decode_utf8_text(std::string(name), &lossy);
    return !lossy;
}

// "sync-conflict-YYYYMMDD-HHMMSS-<device>"
bool syncthing_tag(std::string_view tag) {
    constexpr std::string_view kTag = "sync-conflict-";
    if (tag.substr(0, kTag.size()) != kTag) {
        return false;
    }
    tag.remove_prefix(kTag.size());
    // The shortest tag has 17 characters, as in 00000000-000000-A: dashes at 8 and 15, the device
    // from 16. The length is tested first, so the indexing stays in range. Only digits are asked
    // for, not a real date.
    if (tag.size() < 8 + 1 + 6 + 2 || !all_digits(tag.substr(0, 8), 8) || tag[8] != '-' ||
        !all_digits(tag.substr(9, 6), 6) || tag[15] != '-') {
        return false;
    }
    const std::string_view device = tag.substr(16);
    if (device.empty() || device.size() > 64) {
        return false;
    }
    for (char c : device) {
        if (!is_alnum(c)) {
            return false;
        }
    }
    return true;
}

// " (<...>conflicted copy<...>)"
bool conflicted_copy_tag(std::string_view tag) {
    if (tag.size() < 3 || tag.substr(0, 2) != " (" || tag.back() != ')') {
        return false;
    }
    // The 3 is the leading space and bracket plus the closing bracket; the size check above keeps
    // the subtraction from wrapping.
    const std::string_view inner = tag.substr(2, tag.size() - 3);
    return inner.size() <= 200 && inner.find("conflicted copy") != std::string_view::npos &&
           inner.find('(') == std::string_view::npos && inner.find(')') == std::string_view::npos;
}

// "-<computer name>"
bool onedrive_tag(std::string_view tag) {
    if (tag.size() < 2 || tag[0] != '-' || tag.size() > 64 || !is_alnum(tag[1])) {
        return false;
    }
    for (char c : tag.substr(1)) {
        if (!is_alnum(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view conflict_copy_of(std::string_view name) {
    constexpr std::string_view kExt = ".json";
    if (!plain_file_name(name) || name.size() <= kExt.size() ||
        name.substr(name.size() - kExt.size()) != kExt) {
        return {};
    }
    const std::string_view stem_and_tag = name.substr(0, name.size() - kExt.size());
    for (std::string_view file : std::array{kDataFile, kCategoriesFile}) {
        const std::string_view stem = file.substr(0, file.size() - kExt.size());
        // An equal length is the store file itself, not a copy; past this check the tag has at
        // least one character, so tag[0] exists.
        if (stem_and_tag.size() <= stem.size() || stem_and_tag.substr(0, stem.size()) != stem) {
            continue;
        }
        const std::string_view tag = stem_and_tag.substr(stem.size());
        if ((tag[0] == '.' && syncthing_tag(tag.substr(1))) || conflicted_copy_tag(tag) ||
            onedrive_tag(tag)) {
            return file;
        }
    }
    return {};
}

std::string merged_copy_name(std::string_view name, int attempt) {
    std::string out = std::string(name) + ".merged";
    if (attempt > 1) {
        out += "-" + std::to_string(attempt);
    }
    return out;
}

}  // namespace pellimo
