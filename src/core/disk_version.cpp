#include "core/disk_version.h"

#include <cstring>

namespace pellimo {

std::uint64_t content_hash(std::string_view bytes) {
    // FNV-1a over 8-byte words, then the tail byte by byte, with the length mixed in last.
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) {
        h = (h ^ static_cast<unsigned char>(bytes[i])) * kPrime;
    }
    h ^= bytes.size();
    h *= kPrime;
    return h ^ (h >> 32);
}

void DiskVersions::seen(const std::string& name, const std::string_view* bytes) {
    seen_[name] = bytes ? Seen{true, content_hash(*bytes)} : Seen{false, 0};
}

bool DiskVersions::changed(FileLayer& files, const std::filesystem::path& path,
                           const std::string& name) {
    const auto it = seen_.find(name);
    if (it == seen_.end()) {
        return false;
    }
    std::string bytes;
    const FileOutcome read = files.read_file(path, bytes);
    if (!read.ok()) {
        // Gone (nothing to lose by writing it again), or unreadable (its write fails by itself).
        return false;
    }
    return !it->second.exists || content_hash(bytes) != it->second.hash;
}

}  // namespace pellimo
