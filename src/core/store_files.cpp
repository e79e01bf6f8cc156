#include "core/store_files.h"

#include "core/conflict_copies.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace pellimo {

bool is_allowed_store_file(std::string_view name, std::string_view dir) {
    return dir == kDocumentsSelector && (name == kDataFile || name == kCategoriesFile);
}

bool is_conflict_copy(std::string_view name, std::string_view dir) {
    return dir == kDocumentsSelector && !conflict_copy_of(name).empty();
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at in[i], or 0 when it is ill-formed there. For
// an ill-formed one, `*subpart` is the length of its maximal subpart (at least 1), which counts
// as one error.
size_t sequence_at(std::string_view in, size_t i, size_t* subpart) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
        return 1;
    }
    // Number of continuation bytes and the allowed range of the first one, which rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        need = 2, hi = 0x9F;
    } else if (b == 0xF0) {
        need = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        *subpart = 1;
        return 0;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= in.size()) {
            *subpart = j - i;
            return 0;
        }
        const auto c = static_cast<unsigned char>(in[j]);
        const unsigned char clo = k == 0 ? lo : 0x80;
        const unsigned char chi = k == 0 ? hi : 0xBF;
        if (c < clo || c > chi) {
            *subpart = j - i;
            return 0;
        }
    }
    return j - i;
}

// The offset of the first ill-formed sequence in `in`, or its size when there is none. Runs of
// ASCII, most of a store (markup, pictures in base64), are passed over eight bytes at a time.
size_t first_error(std::string_view in) {
    size_t i = 0;
    while (i < in.size()) {
        while (i + 8 <= in.size()) {
            uint64_t word;
            std::memcpy(&word, in.data() + i, 8);
            if (word & 0x8080808080808080ull) {
                break;
            }
            i += 8;
        }
        if (i >= in.size()) {
            break;
        }
        size_t subpart = 0;
        const size_t n = sequence_at(in, i, &subpart);
        if (n == 0) {
            return i;
        }
        i += n;
    }
    return in.size();
}

}  // namespace

std::string decode_utf8_text(std::string bytes, bool* lossy) {
    const size_t bom = std::string_view(bytes).substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    std::string_view in(bytes);
    in.remove_prefix(bom);
    size_t i = first_error(in);
    if (lossy) {
        *lossy = i != in.size();
    }
    if (i == in.size()) {
        // Well-formed, as a store file nearly always is: the bytes are the text.
        bytes.erase(0, bom);
        return bytes;
    }
    std::string out;
    out.reserve(in.size() + 64);
    out.append(in.substr(0, i));
    while (i < in.size()) {
        size_t subpart = 0;
        const size_t n = sequence_at(in, i, &subpart);
        if (n > 0) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            // The maximal subpart is one error; the byte after it starts over.
            out.append(kReplacement);
            i += subpart;
        }
    }
    return out;
}

namespace {

// Content that is already text.
class StringText : public WriteText {
  public:
    explicit StringText(std::string text) : text_(std::move(text)) {}
    std::optional<std::string_view> bytes() override { return text_; }

  private:
    std::string text_;
};

// One patch of a file's pieces, with the texts it sets and the caller waiting for it.
struct PiecesPatch {
    NotesPatch patch;
    std::shared_ptr<WriteText> texts;
    StoreFiles::WriteDone done;
};

}  // namespace

std::shared_ptr<WriteText> make_write_text(std::string text) {
    return std::make_shared<StringText>(std::move(text));
}

namespace {

struct Job {
    enum class Kind {
        Read,
        ReadAhead,
        Write,
        WritePieces,
        KeepAside,
        Clean,
        Check,
        ListCopies,
        SetAside
    } kind = Kind::Read;
    std::string name;
    std::shared_ptr<WriteText> text;
    std::vector<StoreFiles::WriteDone>
        write_done;                    // more than one when newer writes replaced older ones
    std::vector<PiecesPatch> patches;  // WritePieces: in the order issued
    StoreFiles::ReadDone read_done;
    StoreFiles::KeepAsideDone keep_done;
    StoreFiles::CheckDone check_done;
    StoreFiles::ListDone list_done;
    bool own = false;  // Read: the host's own copy, not the Documents file
};

}  // namespace

struct StoreFiles::State {
    State(std::filesystem::path dir, std::unique_ptr<FileLayer> layer, std::filesystem::path own)
        : documents_dir(std::move(dir)), own_dir(std::move(own)), files(std::move(layer)) {}

    ReadResult do_read(const std::string& name);
    // Keeps what was read of a store file as the host's own copy, when it looks whole and is
    // not the copy already.
    void keep_own_copy(const std::string& name, std::string_view bytes);
    WriteResult do_write(const std::string& name, WriteText& content);
    void do_write_pieces(Job& job);
    // Records the outcome of the file's latest write, for failed_writes().
    void note_outcome(const std::string& name, const WriteResult& result,
                      const std::shared_ptr<WriteText>& content);
    KeepAsideResult do_keep_aside(const std::string& name);
    void do_clean();
    void push(std::shared_ptr<Job> job);

    const std::filesystem::path documents_dir;
    // Where the host keeps its own copy of each store file as last written; empty: none.
    const std::filesystem::path own_dir;
    const std::unique_ptr<FileLayer> files;  // worker only

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Job>> queue;
    // The last queued job of each file when it is a write that has not started yet, so a newer
    // write can take its place.
    std::map<std::string, std::shared_ptr<Job>> open_write;
    bool busy = false;
    bool stopping = false;
    bool stuck = false;  // the last drain_for() timed out

    // Worker only: files whose previous content was already kept as <name>.bak in this run,
    // files kept aside (and the name of the copy), and files that could not be kept aside.
    std::set<std::string> backed_up;
    std::map<std::string, std::string> kept;
    std::map<std::string, std::string> held;
    // Worker only: the pieces kept of files written through write_notes().
    std::map<std::string, NotePieces> pieces;
    // Worker only: each file as this run last read or wrote it.
    DiskVersions versions;
    // Worker only: files read ahead for their next read.
    std::map<std::string, ReadResult> read_ahead;
    // Under the mutex: the content of each file whose most recent write failed.
    std::map<std::string, std::shared_ptr<WriteText>> failed;
    // Under the mutex: the files in `failed` whose write was refused because another program had
    // changed the file (kChangedOutside), not because the disk failed.
    std::set<std::string> changed_outside;
};

namespace {

// How long the destructor waits for a file system that does not answer.
constexpr std::chrono::minutes kStopLimit{1};

}  // namespace

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

std::string kept_aside_name(std::string_view name, std::string_view stamp, int attempt) {
    std::string_view stem = name;
    std::string_view ext;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string out = std::string(stem) + ".unreadable-" + std::string(stamp);
    if (attempt > 1) {
        out += "-" + std::to_string(attempt);
    }
    return out + std::string(ext);
}

StoreFiles::StoreFiles(std::filesystem::path documents_dir, std::unique_ptr<FileLayer> files,
                       std::filesystem::path own_copy_dir)
    : state_(std::make_shared<State>(std::move(documents_dir),
                                     files ? std::move(files) : make_native_file_layer(),
                                     std::move(own_copy_dir))) {
    auto clean = std::make_shared<Job>();
    clean->kind = Job::Kind::Clean;
    state_->push(std::move(clean));
    worker_ = std::thread(worker_loop, state_);
}

StoreFiles::~StoreFiles() {
    bool stuck;
    {
        std::lock_guard lock(state_->mutex);
        stuck = state_->stuck;
    }
    const bool drained = drain_for(stuck ? std::chrono::milliseconds(0) : kStopLimit);
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (drained) {
        worker_.join();
    } else {
        // Stuck in the file system (a hung mount): the worker owns the state and ends on its own
        // if the call ever returns; the process does not wait for it.
        worker_.detach();
    }
}

void StoreFiles::State::push(std::shared_ptr<Job> job) {
    {
        std::lock_guard lock(mutex);
        if (job->kind == Job::Kind::Write || job->kind == Job::Kind::WritePieces) {
            auto open = open_write.find(job->name);
            if (open != open_write.end() && open->second->kind == job->kind) {
                // Only the last content matters: the queued write takes the newer text (or the
                // newer patches, applied after its own) and answers both callers once it is on
                // disk.
                open->second->text = std::move(job->text);
                for (auto& done : job->write_done) {
                    open->second->write_done.push_back(std::move(done));
                }
                for (auto& patch : job->patches) {
                    open->second->patches.push_back(std::move(patch));
                }
                return;
            }
            open_write[job->name] = job;
        } else if (job->kind != Job::Kind::Check) {
            // A later write must not be folded into a write queued before this request.
            open_write.erase(job->name);
        }
        queue.push_back(std::move(job));
    }
    wake.notify_one();
}

void StoreFiles::read(std::string name, std::string dir, ReadDone done) {
    const bool own = dir == kOwnCopySelector && is_allowed_store_file(name, kDocumentsSelector) &&
                     !state_->own_dir.empty();
    if (!own && !is_allowed_store_file(name, dir) && !is_conflict_copy(name, dir)) {
        done(ReadResult{false, {}, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Read;
    job->own = own;
    job->name = std::move(name);
    job->read_done = std::move(done);
    state_->push(std::move(job));
}

void StoreFiles::read_ahead(std::string name, std::string dir) {
    if (!is_allowed_store_file(name, dir)) {
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::ReadAhead;
    job->name = std::move(name);
    state_->push(std::move(job));
}

void StoreFiles::write(std::string name, std::string text, std::string dir, WriteDone done) {
    write(std::move(name), std::make_shared<StringText>(std::move(text)), std::move(dir),
          std::move(done));
}

void StoreFiles::write(std::string name, std::shared_ptr<WriteText> text, std::string dir,
                       WriteDone done) {
    if (!is_allowed_store_file(name, dir)) {
        done(WriteResult{false, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Write;
    job->name = std::move(name);
    job->text = std::move(text);
    job->write_done.push_back(std::move(done));
    state_->push(std::move(job));
}

void StoreFiles::write_notes(std::string name, NotesPatch patch, std::shared_ptr<WriteText> texts,
                             std::string dir, WriteDone done) {
    if (!is_allowed_store_file(name, dir)) {
        done(WriteResult{false, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::WritePieces;
    job->name = std::move(name);
    job->patches.push_back(PiecesPatch{std::move(patch), std::move(texts), std::move(done)});
    state_->push(std::move(job));
}

void StoreFiles::keep_aside(std::string name, std::string dir, KeepAsideDone done) {
    if (!is_allowed_store_file(name, dir)) {
        done(KeepAsideResult{false, {}, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::KeepAside;
    job->name = std::move(name);
    job->keep_done = std::move(done);
    state_->push(std::move(job));
}

void StoreFiles::check(std::string name, std::string dir, CheckDone done) {
    if (!is_allowed_store_file(name, dir)) {
        done(false);
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Check;
    job->name = std::move(name);
    job->check_done = std::move(done);
    state_->push(std::move(job));
}

void StoreFiles::list_conflict_copies(std::string dir, ListDone done) {
    if (dir != kDocumentsSelector) {
        done({});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::ListCopies;
    job->list_done = std::move(done);
    state_->push(std::move(job));
}

void StoreFiles::set_aside(std::string name, std::string dir, KeepAsideDone done) {
    if (!is_conflict_copy(name, dir)) {
        done(KeepAsideResult{false, {}, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::SetAside;
    job->name = std::move(name);
    job->keep_done = std::move(done);
    state_->push(std::move(job));
}

void StoreFiles::drain() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->queue.empty() && !state_->busy; });
    state_->stuck = false;
}

bool StoreFiles::drain_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    const bool idle = state_->idle.wait_for(
        lock, limit, [this] { return state_->queue.empty() && !state_->busy; });
    state_->stuck = !idle;
    return idle;
}

std::vector<std::pair<std::string, std::string>> StoreFiles::failed_writes() const {
    std::map<std::string, std::shared_ptr<WriteText>> failed;
    {
        std::lock_guard lock(state_->mutex);
        failed = state_->failed;
    }
    // Their bytes were made by the worker already, when it tried to write them.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, text] : failed) {
        const auto bytes = text->bytes();
        out.emplace_back(name, bytes ? std::string(*bytes) : std::string());
    }
    return out;
}

bool StoreFiles::only_changed_outside_failed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->failed.empty() && state_->changed_outside.size() == state_->failed.size();
}

void StoreFiles::worker_loop(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        if (state->queue.empty()) {
            return;  // stopping, and nothing left
        }
        std::shared_ptr<Job> job = std::move(state->queue.front());
        state->queue.pop_front();
        auto open = state->open_write.find(job->name);
        if (open != state->open_write.end() && open->second == job) {
            state->open_write.erase(open);  // started: newer writes queue behind it
        }
        state->busy = true;
        lock.unlock();

        if (job->kind != Job::Kind::Read && job->kind != Job::Kind::Check) {
            // Whatever else touches the file comes between the read ahead and the next read.
            state->read_ahead.erase(job->name);
        }
        switch (job->kind) {
            case Job::Kind::Write: {
                // The file no longer is what the pieces make.
                state->pieces.erase(job->name);
                WriteResult result = state->do_write(job->name, *job->text);
                state->note_outcome(job->name, result, job->text);
                for (auto& done : job->write_done) {
                    done(result);
                }
                break;
            }
            case Job::Kind::WritePieces:
                state->do_write_pieces(*job);
                break;
            case Job::Kind::Read: {
                if (job->own) {
                    std::string bytes;
                    FileOutcome read = state->files->read_file(state->own_dir / job->name, bytes);
                    ReadResult result{read.ok(), {}, std::move(read.error)};
                    if (read.ok()) {
                        result.text = decode_utf8_text(std::move(bytes), &result.lossy);
                    }
                    job->read_done(std::move(result));
                    break;
                }
                auto ahead = state->read_ahead.extract(job->name);
                job->read_done(ahead ? std::move(ahead.mapped()) : state->do_read(job->name));
                break;
            }
            case Job::Kind::ReadAhead:
                state->read_ahead[job->name] = state->do_read(job->name);
                break;
            case Job::Kind::KeepAside:
                job->keep_done(state->do_keep_aside(job->name));
                break;
            case Job::Kind::Clean:
                state->do_clean();
                break;
            case Job::Kind::ListCopies: {
                std::vector<std::string> names;
                for (auto& name : state->files->list_names(state->documents_dir)) {
                    if (!conflict_copy_of(name).empty()) {
                        names.push_back(std::move(name));
                    }
                }
                job->list_done(std::move(names));
                break;
            }
            case Job::Kind::SetAside: {
                KeepAsideResult result{false, {}, "no free name to set " + job->name + " aside"};
                for (int attempt = 1; attempt <= 1000; ++attempt) {
                    const std::string aside = merged_copy_name(job->name, attempt);
                    const FileOutcome moved = state->files->rename_to_new(
                        state->documents_dir / job->name, state->documents_dir / aside);
                    if (moved.status == FileOutcome::Status::Exists) {
                        continue;
                    }
                    result = moved.ok() ? KeepAsideResult{true, aside, {}}
                                        : KeepAsideResult{false, {}, moved.error};
                    break;
                }
                job->keep_done(std::move(result));
                break;
            }
            case Job::Kind::Check:
                job->check_done(state->versions.changed(
                    *state->files, state->documents_dir / job->name, job->name));
                break;
        }
        job.reset();

        lock.lock();
        state->busy = false;
        if (state->queue.empty()) {
            state->idle.notify_all();
        }
    }
}

void StoreFiles::State::do_clean() {
    for (std::string_view name : {kDataFile, kCategoriesFile}) {
        files->remove_stale_temporaries(documents_dir / name);
        files->remove_stale_temporaries(documents_dir / (std::string(name) + ".bak"));
    }
}

ReadResult StoreFiles::State::do_read(const std::string& name) {
    std::string bytes;
    FileOutcome read = files->read_file(documents_dir / name, bytes);
    if (read.ok()) {
        const std::string_view seen(bytes);
        versions.seen(name, &seen);
    } else if (read.status == FileOutcome::Status::Missing) {
        versions.seen(name, nullptr);
    }
    if (!read.ok()) {
        return ReadResult{false, {}, std::move(read.error)};
    }
    keep_own_copy(name, bytes);
    ReadResult result{true, {}, {}};
    result.text = decode_utf8_text(std::move(bytes), &result.lossy);
    return result;
}

namespace {

// True when `bytes` look like a whole JSON list: '[' first and ']' last, white space aside. A
// file cut short (still downloading) almost never ends in ']'; the page checks it properly.
bool looks_whole(std::string_view bytes) {
    const auto first = bytes.find_first_not_of(" \t\r\n");
    const auto last = bytes.find_last_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '[' && bytes[last] == ']';
}

}  // namespace

void StoreFiles::State::keep_own_copy(const std::string& name, std::string_view bytes) {
    if (own_dir.empty() || !looks_whole(bytes)) {
        return;
    }
    const auto copy = own_dir / name;
    std::string kept;
    if (files->read_file(copy, kept).ok() && kept == bytes) {
        return;
    }
    // Best effort: it never fails the read or the write it comes with.
    if (files->make_directories(own_dir).ok()) {
        files->replace_file(copy, bytes);
    }
}

WriteResult StoreFiles::State::do_write(const std::string& name, WriteText& content) {
    if (auto h = held.find(name); h != held.end()) {
        return WriteResult{false, "not written, because it could not be kept aside: " + h->second};
    }
    const std::optional<std::string_view> text = content.bytes();
    if (!text) {
        return WriteResult{false, "cannot take the text to write to " + name};
    }
    FileOutcome made = files->make_directories(documents_dir);
    if (!made.ok()) {
        return WriteResult{false, std::move(made.error)};
    }
    const auto target = documents_dir / name;
    // Never over a version this run has not seen: the page reads it and merges first.
    if (versions.changed(*files, target, name)) {
        return WriteResult{false, std::string(kChangedOutside)};
    }
    if (!backed_up.contains(name)) {
        // The first write of a run keeps the file as it was beside it, so that the previous
        // content survives one more run whatever this one writes.
        FileOutcome copied = files->copy_to_backup(target, documents_dir / (name + ".bak"));
        if (copied.status == FileOutcome::Status::Failed) {
            return WriteResult{false, std::move(copied.error)};
        }
        backed_up.insert(name);
    }
    FileOutcome written = files->replace_file(target, *text);
    if (!written.ok()) {
        return WriteResult{false, std::move(written.error)};
    }
    versions.seen(name, &*text);
    // The host's own copy, for a Documents folder that goes missing (an unmounted sync folder).
    if (!own_dir.empty() && files->make_directories(own_dir).ok()) {
        files->replace_file(own_dir / name, *text);
    }
    return WriteResult{true, {}};
}

void StoreFiles::State::note_outcome(const std::string& name, const WriteResult& result,
                                     const std::shared_ptr<WriteText>& content) {
    std::lock_guard lock(mutex);
    if (result.ok) {
        failed.erase(name);
        changed_outside.erase(name);
    } else {
        failed[name] = content;
        if (result.error == kChangedOutside) {
            changed_outside.insert(name);
        } else {
            changed_outside.erase(name);
        }
    }
}

void StoreFiles::State::do_write_pieces(Job& job) {
    NotePieces& kept = pieces[job.name];
    std::vector<WriteDone> applied;
    for (auto& entry : job.patches) {
        const std::optional<std::string_view> texts =
            entry.texts ? entry.texts->bytes() : std::optional<std::string_view>("");
        if (!texts || !kept.apply(entry.patch, *texts)) {
            entry.done(WriteResult{false, std::string(kNotesOutOfStep)});
            continue;
        }
        entry.texts.reset();  // the pieces hold their own copies now
        applied.push_back(std::move(entry.done));
    }
    job.patches.clear();
    if (applied.empty()) {
        return;
    }
    auto content = std::make_shared<StringText>(kept.joined());
    WriteResult result = do_write(job.name, *content);
    note_outcome(job.name, result, content);
    for (auto& done : applied) {
        done(result);
    }
}

KeepAsideResult StoreFiles::State::do_keep_aside(const std::string& name) {
    if (auto k = kept.find(name); k != kept.end()) {
        return KeepAsideResult{true, k->second, {}};
    }
    if (auto h = held.find(name); h != held.end()) {
        return KeepAsideResult{false, {}, h->second};
    }
    const std::string stamp = local_stamp();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string aside = kept_aside_name(name, stamp, attempt);
        FileOutcome copied = files->copy_to_new_file(documents_dir / name, documents_dir / aside);
        switch (copied.status) {
            case FileOutcome::Status::Ok:
                kept[name] = aside;
                return KeepAsideResult{true, aside, {}};
            case FileOutcome::Status::Missing:
                kept[name] = "";
                return KeepAsideResult{true, "", {}};
            case FileOutcome::Status::Exists:
                continue;  // that name is taken; the next one
            case FileOutcome::Status::Failed:
                held[name] = copied.error;
                return KeepAsideResult{false, {}, std::move(copied.error)};
        }
    }
    held[name] = "no free name to keep " + name + " aside";
    return KeepAsideResult{false, {}, held[name]};
}

}  // namespace pellimo
