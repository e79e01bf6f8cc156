// The few file operations the store needs, each done the safe way of its platform. The store's
// policy (queue, superseding, .bak, decoding, allow-list) is portable; this is not.
//
// Paths are std::filesystem::path, so a platform with wide-character file names takes them from
// path::native() without a narrow round trip. Error messages name the path and the cause.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pellimo {

struct FileOutcome {
    enum class Status { Ok, Missing, Exists, Failed };
    Status status = Status::Ok;
    std::string error;  // when not Ok

    bool ok() const { return status == Status::Ok; }
    static FileOutcome success() { return {}; }
};

class FileLayer {
  public:
    virtual ~FileLayer() = default;

    // The whole content of `path`. Missing when there is no such file. Anything but a regular
    // file (a FIFO, a folder, a device), also behind a link, fails without blocking: opening a
    // FIFO would wait for a writer that never comes.
    virtual FileOutcome read_file(const std::filesystem::path& path, std::string& out) = 0;

    // Replaces `path` with `data` so that a crash leaves either the old or the new content: a
    // temporary file of an unpredictable name in the same folder, written and flushed to the
    // disk, then moved over `path` in one step. Keeps the permissions of the file it replaces.
    // When `path` is a symbolic link, the file it points to is replaced and the link stays. A
    // `path` that is there but is not a regular file is never replaced (Failed). On failure
    // `path` is untouched and no temporary file is left behind.
    virtual FileOutcome replace_file(const std::filesystem::path& path, std::string_view data) = 0;

    // Keeps the current content of `from` as `to`, replaced the same safe way, with the
    // permissions of `from`. Missing (and nothing written) when `from` does not exist.
    virtual FileOutcome copy_to_backup(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;

    // Copies `from` to the new file `to`, with the permissions of `from`, flushed to the disk.
    // Exists (and nothing written) when `to` is already there, so nothing is ever overwritten;
    // Missing when `from` does not exist; Failed when `from` is not a regular file.
    virtual FileOutcome copy_to_new_file(const std::filesystem::path& from,
                                         const std::filesystem::path& to) = 0;

    // Removes the temporary files that replace_file() calls for `path` left behind when their
    // process died, beside `path` and, when it is a link, beside the file it points to. Only
    // regular files of exactly that naming go. Call it only while no other writer of `path` runs.
    virtual void remove_stale_temporaries(const std::filesystem::path& path) = 0;

    // The names of the regular files directly in `dir` (none when it cannot be listed).
    virtual std::vector<std::string> list_names(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::error_code kind;
            if (entry.is_regular_file(kind) && !entry.is_symlink(kind)) {
                const auto name = entry.path().filename().u8string();
                names.emplace_back(name.begin(), name.end());
            }
        }
        return names;
    }

    // Renames `from` to `to` in the same folder, never over another file: Exists (and nothing
    // moved) when `to` is there.
    virtual FileOutcome rename_to_new(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
            return FileOutcome{FileOutcome::Status::Exists, to.string() + " exists"};
        }
        std::filesystem::rename(from, to, ec);
        if (ec) {
            return FileOutcome{FileOutcome::Status::Failed,
                               "cannot rename " + from.string() + ": " + ec.message()};
        }
        return FileOutcome::success();
    }

    // Creates `dir` and its parents when missing.
    virtual FileOutcome make_directories(const std::filesystem::path& dir) = 0;
};

// This platform's file layer (src/posix/ or the platform's own folder). Each store has its own;
// it is used from the store's worker thread only.
std::unique_ptr<FileLayer> make_native_file_layer();

}  // namespace pellimo
