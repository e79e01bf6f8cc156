// The page's only access to the disk: two store files in the Documents folder.
//
// Everything here is plain C++ so that it can be tested without a window; the file operations
// themselves go through the platform's FileLayer (core/file_layer.h). Writes run on one
// worker thread, in the order they were issued; completion callbacks run on that worker thread
// (or at once on the caller's thread when a request is refused), and the caller moves them to
// wherever it needs them.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/file_layer.h"

namespace pellimo {

// The selector the page passes for the Documents folder. The page reads it from
// `pellimoHost.dirs.documents` and never spells it out itself.
inline constexpr std::string_view kDocumentsSelector = "documents";

// The two files the page may read and write, and nothing else.
inline constexpr std::string_view kDataFile = "pellimo_data.json";
inline constexpr std::string_view kCategoriesFile = "pellimo_categories.json";

// True when (name, dir) names one of the two store files. Decided from the strings alone.
bool is_allowed_store_file(std::string_view name, std::string_view dir);

// Decodes bytes as UTF-8 text: a leading byte-order mark is dropped, because the page's JSON
// parser rejects it, and every ill-formed sequence becomes U+FFFD (one per maximal subpart, the
// way browsers decode).
std::string decode_utf8_text(std::string_view bytes);

struct ReadResult {
    bool ok = false;
    std::string text;   // the content when ok
    std::string error;  // why not, when !ok
};

struct WriteResult {
    bool ok = false;
    std::string error;
};

// The content of a write, made when the write is carried out: on the store's worker thread, at
// most once, and not at all for a write that a newer one replaced before it started. A backend
// hands its engine's string over this way, so that converting a large message costs the thread
// that received it nothing.
class WriteText {
  public:
    virtual ~WriteText() = default;
    // The bytes to write, valid while this object lives; nothing when they cannot be had (the
    // write then fails).
    virtual std::optional<std::string_view> bytes() = 0;
};

class StoreFiles {
  public:
    using ReadDone = std::function<void(ReadResult)>;
    using WriteDone = std::function<void(WriteResult)>;

    // `files` defaults to this platform's file layer.
    explicit StoreFiles(std::filesystem::path documents_dir,
                        std::unique_ptr<FileLayer> files = nullptr);
    // Finishes every queued write before returning.
    ~StoreFiles();

    StoreFiles(const StoreFiles&) = delete;
    StoreFiles& operator=(const StoreFiles&) = delete;

    const std::filesystem::path& documents_dir() const { return documents_dir_; }

    // Reads the whole file. Queued behind earlier writes of the same run, so a read never sees
    // content older than a write issued before it.
    void read(std::string name, std::string dir, ReadDone done);

    // Replaces the whole file (FileLayer::replace_file: temporary file, flush, atomic move). Before
    // the first write of a file in a run, its old content is kept as <name>.bak. Writes are
    // applied in the order issued; a queued write that a newer write of the same file replaces
    // before it started is skipped, and its callback reports the outcome of the newer one.
    void write(std::string name, std::string text, std::string dir, WriteDone done);
    // The same with content that is made on the worker thread (see WriteText).
    void write(std::string name, std::shared_ptr<WriteText> text, std::string dir, WriteDone done);

    // Blocks until every queued request has been carried out and its callback has returned.
    void drain();

  private:
    struct Job;
    void worker_loop();
    ReadResult do_read(const std::string& name);
    WriteResult do_write(const std::string& name, WriteText& text);

    const std::filesystem::path documents_dir_;
    const std::unique_ptr<FileLayer> files_;  // worker only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Job>> queue_;
    // The last queued job of each file when it is a write that has not started yet, so a newer
    // write can take its place.
    std::map<std::string, std::shared_ptr<Job>> open_write_;
    bool busy_ = false;
    bool stopping_ = false;

    // Files whose previous content was already kept as <name>.bak in this run (worker only).
    std::set<std::string> backed_up_;

    std::thread worker_;
};

}  // namespace pellimo
