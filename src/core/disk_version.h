// What the store last saw of each of its files on the disk, so that it never writes over a
// version that another program (a sync client, another computer through it) put there since.
//
// A version is whether the file was there and a hash of its bytes, recorded when the store reads
// a file and when it has written one. Before a write, and when the folder's watcher reports the
// file, the file on the disk is read and compared with it. The content decides, not the size,
// time or identity of the file: those miss a change made within one tick of a coarse clock, and
// they move without one when a sync client renames the same bytes into place. So neither that
// nor the store's own writes count as changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_layer.h"

namespace pellimo {

// The message of a write refused because the file changed on the disk since the store last read
// or wrote it. The contract script marks the page's Error with it.
inline constexpr std::string_view kChangedOutside = "pellimoHost: changed outside";

// A 64-bit hash of `bytes` (not cryptographic; it tells versions of one file apart).
std::uint64_t content_hash(std::string_view bytes);

class DiskVersions {
  public:
    // The store read `bytes` from the file (or found no file: `bytes` null), or wrote them.
    void seen(const std::string& name, const std::string_view* bytes);

    // True when the file is no longer what was last seen: another file, other bytes, or a file
    // where there was none. A file that went missing is not a change (there is nothing to lose
    // by writing it again), nor is a file that cannot be read now (its write fails by itself).
    // A file that was never seen is not checked.
    bool changed(FileLayer& files, const std::filesystem::path& path, const std::string& name);

    // Forgets the file: its next write is not checked.
    void forget(const std::string& name) { seen_.erase(name); }

  private:
    struct Seen {
        bool exists = false;
        std::uint64_t hash = 0;
    };
    std::map<std::string, Seen> seen_;
};

}  // namespace pellimo
