// The page's only access to the disk: two store files in the Documents folder.
//
// Everything here is plain C++ so that it can be tested without a window; the file operations
// themselves go through the platform's FileLayer (core/file_layer.h). Writes run on one
// worker thread, in the order they were issued; completion callbacks run on that worker thread
// (or at once on the caller's thread when a request is refused), and the caller moves them to
// wherever it needs them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/disk_version.h"
#include "core/file_layer.h"
#include "core/note_pieces.h"

namespace pellimo {

// The selector the page passes for the Documents folder. The page reads it from
// `pellimoHost.dirs.documents` and never spells it out itself.
inline constexpr std::string_view kDocumentsSelector = "documents";

// The selector of the host's own copy of the store files (StoreFiles' `own_copy_dir`), which the
// page may read, never write.
inline constexpr std::string_view kOwnCopySelector = "own";

// The two files the page may read and write, and nothing else.
inline constexpr std::string_view kDataFile = "pellimo_data.json";
inline constexpr std::string_view kCategoriesFile = "pellimo_categories.json";

// True when (name, dir) names one of the two store files. Decided from the strings alone.
bool is_allowed_store_file(std::string_view name, std::string_view dir);

// True when (name, dir) names a sync client's conflict copy of a store file beside it
// (core/conflict_copies.h): such a file may be read and set aside, never written.
bool is_conflict_copy(std::string_view name, std::string_view dir);

// Decodes bytes as UTF-8 text: a leading byte-order mark is dropped, because the page's JSON
// parser rejects it, and every ill-formed sequence becomes U+FFFD (one per maximal subpart, the
// way browsers decode). `*lossy` (when given) tells whether any sequence was replaced: the text
// then no longer holds the file's bytes.
std::string decode_utf8_text(std::string bytes, bool* lossy = nullptr);

struct ReadResult {
    bool ok = false;
    std::string text;   // the content when ok
    std::string error;  // why not, when !ok
    // When ok: the file was not well-formed UTF-8, and `text` has U+FFFD in place of what was not.
    bool lossy = false;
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

// Content that is already text.
std::shared_ptr<WriteText> make_write_text(std::string text);

struct KeepAsideResult {
    bool ok = false;
    std::string kept_name;  // the copy's name in the Documents folder; empty when there was no file
    std::string error;      // why not, when !ok
};

// The local date and time as YYYYMMDD-HHMMSS, for names of kept and recovered files.
std::string local_stamp();

// The name a store file is kept aside under: "pellimo_data.unreadable-20261215-112233.json" for
// `stamp` "20261215-112233", with "-2", "-3", ... before the extension when `attempt` is 2, 3, ...
std::string kept_aside_name(std::string_view name, std::string_view stamp, int attempt);

class StoreFiles {
  public:
    using ReadDone = std::function<void(ReadResult)>;
    using WriteDone = std::function<void(WriteResult)>;
    using KeepAsideDone = std::function<void(KeepAsideResult)>;
    using CheckDone = std::function<void(bool changed)>;
    using ListDone = std::function<void(std::vector<std::string> names)>;

    // `files` defaults to this platform's file layer. The first thing the store does, on its
    // worker, is to remove the temporary files that writers of earlier runs left when they died;
    // so there must be only one StoreFiles per Documents folder at a time (see InstanceLock).
    // With `own_copy_dir`, every write that lands is also kept there (best effort), and the page
    // may read it back (dir kOwnCopySelector): the host's own copy of what it last wrote, for a
    // Documents folder or store file that goes missing.
    explicit StoreFiles(std::filesystem::path documents_dir,
                        std::unique_ptr<FileLayer> files = nullptr,
                        std::filesystem::path own_copy_dir = {});
    // Finishes every queued request before returning, but waits no longer than a minute for a
    // file system that does not answer (and not at all when the last drain_for() timed out): the
    // worker is then left to finish on its own.
    ~StoreFiles();

    StoreFiles(const StoreFiles&) = delete;
    StoreFiles& operator=(const StoreFiles&) = delete;

    // Reads the whole file: a store file, or a conflict copy of one. Queued behind earlier writes
    // of the same run, so a read never sees content older than a write issued before it. Anything
    // but a regular file reads as a failure, without blocking.
    void read(std::string name, std::string dir, ReadDone done);

    // Reads the file ahead, on the worker, for the next read() of it, so that the page's first
    // read at start-up finds it read and checked already. That read gets the content as it was
    // when the worker read it ahead, unless a write or keep_aside() of the file was issued in
    // between (then it reads the disk again); later reads always read the disk.
    void read_ahead(std::string name, std::string dir);

    // Replaces the whole file (FileLayer::replace_file: temporary file, flush, atomic move; a
    // link is written through). Before the first write of a file in a run, its old content is
    // kept as <name>.bak. A file that is no longer what this run last read or wrote of it is not
    // replaced: the write fails with kChangedOutside. Writes are applied in the order issued; a
    // queued write that a newer write of the same file replaces before it started is skipped, and
    // its callback reports the outcome of the newer one. A file that could not be kept aside
    // (keep_aside) is not written.
    void write(std::string name, std::string text, std::string dir, WriteDone done);
    // The same with content that is made on the worker thread (see WriteText).
    void write(std::string name, std::shared_ptr<WriteText> text, std::string dir, WriteDone done);

    // Replaces the whole file with the pieces the store keeps of it once `patch` is applied to
    // them (core/note_pieces.h), `texts` being the set pieces' texts. The patch is applied on the
    // worker in the order issued, and everything write() does holds for the file it makes: the
    // .bak, keeping aside, held files, superseding (a queued write of the pieces takes the newer
    // patches too and writes once). A patch that does not fit is refused with kNotesOutOfStep
    // and changes neither the pieces nor the file. A whole write() of the file drops the pieces.
    void write_notes(std::string name, NotesPatch patch, std::shared_ptr<WriteText> texts,
                     std::string dir, WriteDone done);

    // Copies the file as it is now to a new name beside it that nothing overwrites
    // (kept_aside_name), before any write issued after this call. Once per file and run: asked
    // again, it answers the first copy's name. No file: ok with an empty name. When the copy
    // fails, every later write of that file in this run is refused, so that what the page could
    // not read is never replaced without a copy.
    void keep_aside(std::string name, std::string dir, KeepAsideDone done);

    // Answers, on the worker, whether the file on the disk is no longer what this run last read
    // or wrote of it (DiskVersions::changed): another program changed it. A write refuses to
    // replace such a file (kChangedOutside) until it has been read again.
    void check(std::string name, std::string dir, CheckDone done);

    // The names of the sync clients' conflict copies of the store files that are in the folder
    // now (regular files whose names match exactly; see core/conflict_copies.h).
    void list_conflict_copies(std::string dir, ListDone done);
    // Moves a conflict copy that has been merged to merged_copy_name() beside it, never over
    // another file; answers the new name. Only conflict copies can be set aside.
    void set_aside(std::string name, std::string dir, KeepAsideDone done);

    // Blocks until every queued request has been carried out and its callback has returned.
    void drain();
    // The same, but for at most `limit`; false when the queue is still busy then.
    bool drain_for(std::chrono::milliseconds limit);

    // The files whose most recent write failed, each with the text that write would have
    // written. Writes still queued count as not failed.
    std::vector<std::pair<std::string, std::string>> failed_writes() const;
    // True when there are failed writes and each was refused only because another program had
    // changed the file (kChangedOutside): nothing failed on the disk, and the page answers such a
    // refusal by reading the file again, merging and writing once more.
    bool only_changed_outside_failed() const;

  private:
    struct State;
    static void worker_loop(std::shared_ptr<State> state);

    // Shared with the worker, which keeps it alive when it outlives this object.
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace pellimo
