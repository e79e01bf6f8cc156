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

namespace pellimo {

struct FileOutcome {
    enum class Status { Ok, Missing, Failed };
    Status status = Status::Ok;
    std::string error;  // when not Ok

    bool ok() const { return status == Status::Ok; }
    static FileOutcome success() { return {}; }
};

class FileLayer {
  public:
    virtual ~FileLayer() = default;

    // The whole content of `path`. Missing when there is no such file.
    virtual FileOutcome read_file(const std::filesystem::path& path, std::string& out) = 0;

    // Replaces `path` with `data` so that a crash leaves either the old or the new content: a
    // temporary file in the same folder, written and flushed to the disk, then moved over
    // `path` in one step. Keeps the permissions of the file it replaces. On failure `path` is
    // untouched and no temporary file is left behind.
    virtual FileOutcome replace_file(const std::filesystem::path& path, std::string_view data) = 0;

    // Keeps the current content of `from` as `to`, replaced the same safe way. Missing (and
    // nothing written) when `from` does not exist.
    virtual FileOutcome copy_to_backup(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;

    // Creates `dir` and its parents when missing.
    virtual FileOutcome make_directories(const std::filesystem::path& dir) = 0;
};

// This platform's file layer (src/posix/ or the platform's own folder). Each store has its own;
// it is used from the store's worker thread only.
std::unique_ptr<FileLayer> make_native_file_layer();

}  // namespace pellimo
