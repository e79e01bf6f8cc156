#include "core/store_files.h"

#include <utility>
#include <vector>

namespace pellimo {

bool is_allowed_store_file(std::string_view name, std::string_view dir) {
    return dir == kDocumentsSelector && (name == kDataFile || name == kCategoriesFile);
}

std::string decode_utf8_text(std::string_view in) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    if (in.substr(0, kBom.size()) == kBom) {
        in.remove_prefix(kBom.size());
    }
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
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
            out.append(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool good = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= in.size()) {
                good = false;
                break;
            }
            const auto c = static_cast<unsigned char>(in[j]);
            const unsigned char clo = k == 0 ? lo : 0x80;
            const unsigned char chi = k == 0 ? hi : 0xBF;
            if (c < clo || c > chi) {
                good = false;
                break;
            }
        }
        if (good) {
            out.append(in.substr(i, j - i));
        } else {
            // The maximal subpart [i, j) is one error; the byte at j starts over.
            out.append(kReplacement);
        }
        i = j;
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

}  // namespace

struct StoreFiles::Job {
    bool is_write = false;
    std::string name;
    std::shared_ptr<WriteText> text;
    std::vector<WriteDone> write_done;  // more than one when newer writes replaced older ones
    ReadDone read_done;
};

StoreFiles::StoreFiles(std::filesystem::path documents_dir, std::unique_ptr<FileLayer> files)
    : documents_dir_(std::move(documents_dir)),
      files_(files ? std::move(files) : make_native_file_layer()),
      worker_([this] { worker_loop(); }) {}

StoreFiles::~StoreFiles() {
    drain();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void StoreFiles::read(std::string name, std::string dir, ReadDone done) {
    if (!is_allowed_store_file(name, dir)) {
        done(ReadResult{false, {}, "not allowed: " + name});
        return;
    }
    auto job = std::make_shared<Job>();
    job->name = std::move(name);
    job->read_done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        // A later write must not be folded into a write queued before this read.
        open_write_.erase(job->name);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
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
    {
        std::lock_guard lock(mutex_);
        auto open = open_write_.find(name);
        if (open != open_write_.end()) {
            // Only the last content matters: the queued write takes the newer text and answers
            // both callers once it is on disk.
            open->second->text = std::move(text);
            open->second->write_done.push_back(std::move(done));
            return;
        }
        auto job = std::make_shared<Job>();
        job->is_write = true;
        job->name = name;
        job->text = std::move(text);
        job->write_done.push_back(std::move(done));
        open_write_[name] = job;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void StoreFiles::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StoreFiles::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and nothing left
        }
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        auto open = open_write_.find(job->name);
        if (open != open_write_.end() && open->second == job) {
            open_write_.erase(open);  // started: newer writes queue behind it
        }
        busy_ = true;
        lock.unlock();

        if (job->is_write) {
            WriteResult result = do_write(job->name, *job->text);
            for (auto& done : job->write_done) {
                done(result);
            }
        } else {
            job->read_done(do_read(job->name));
        }
        job.reset();

        lock.lock();
        busy_ = false;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
}

ReadResult StoreFiles::do_read(const std::string& name) {
    std::string bytes;
    FileOutcome read = files_->read_file(documents_dir_ / name, bytes);
    if (!read.ok()) {
        return ReadResult{false, {}, std::move(read.error)};
    }
    return ReadResult{true, decode_utf8_text(bytes), {}};
}

WriteResult StoreFiles::do_write(const std::string& name, WriteText& content) {
    const std::optional<std::string_view> text = content.bytes();
    if (!text) {
        return WriteResult{false, "cannot take the text to write to " + name};
    }
    FileOutcome made = files_->make_directories(documents_dir_);
    if (!made.ok()) {
        return WriteResult{false, std::move(made.error)};
    }
    const auto target = documents_dir_ / name;
    if (!backed_up_.contains(name)) {
        // The first write of a run keeps the file as it was beside it: at start-up the page
        // replaces a file it could not parse, and the .bak is then the only copy of those notes.
        FileOutcome kept = files_->copy_to_backup(target, documents_dir_ / (name + ".bak"));
        if (kept.status == FileOutcome::Status::Failed) {
            return WriteResult{false, std::move(kept.error)};
        }
        backed_up_.insert(name);
    }
    FileOutcome written = files_->replace_file(target, *text);
    if (!written.ok()) {
        return WriteResult{false, std::move(written.error)};
    }
    return WriteResult{true, {}};
}

}  // namespace pellimo
