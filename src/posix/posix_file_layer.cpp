// The store's file layer on POSIX systems: open/read/write/fsync/rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_layer.h"

namespace pellimo {

namespace {

std::string errno_text(const char* what, const std::filesystem::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

FileOutcome failed(const char* what, const std::filesystem::path& path, int err) {
    return FileOutcome{err == ENOENT ? FileOutcome::Status::Missing : FileOutcome::Status::Failed,
                       errno_text(what, path, err)};
}

// Owns a file descriptor; closes it on every path out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error of close(), which can be the first sign of a failed write.
    int close_now() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void fsync_dir(const std::filesystem::path& dir) {
    // The rename is only durable once the folder itself is flushed. Some file systems refuse
    // fsync on a directory; the new content is already safe in its own inode then.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

// Numbers the temporary files of this process, so that no two writers ever pick one name.
std::atomic<unsigned long> temp_counter{0};

class PosixFileLayer final : public FileLayer {
  public:
    FileOutcome read_file(const std::filesystem::path& path, std::string& out) override {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            return failed("cannot read", path, errno);
        }
        out.clear();
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return failed("cannot read", path, errno);
            }
            if (n == 0) {
                return FileOutcome::success();
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }

    FileOutcome replace_file(const std::filesystem::path& path, std::string_view data) override {
        const auto dir = path.parent_path();
        const auto temp = dir / ("." + path.filename().string() + ".tmp-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(++temp_counter));
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            return FileOutcome{FileOutcome::Status::Failed,
                               errno_text("cannot create", temp, errno)};
        }
        // Keep the permissions a user gave the file.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            ::fchmod(fd.get(), st.st_mode & 07777);
        }
        bool ok = write_all(fd.get(), data) && ::fsync(fd.get()) == 0;
        int err = errno;
        if (fd.close_now() != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(temp.c_str());
            return FileOutcome{FileOutcome::Status::Failed, errno_text("cannot write", path, err)};
        }
        fsync_dir(dir);
        return FileOutcome::success();
    }

    FileOutcome copy_to_backup(const std::filesystem::path& from,
                               const std::filesystem::path& to) override {
        std::string content;
        FileOutcome read = read_file(from, content);
        if (!read.ok()) {
            return read;
        }
        return replace_file(to, content);
    }

    FileOutcome make_directories(const std::filesystem::path& dir) override {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            return FileOutcome{FileOutcome::Status::Failed,
                               "cannot create " + dir.string() + ": " + ec.message()};
        }
        return FileOutcome::success();
    }
};

}  // namespace

std::unique_ptr<FileLayer> make_native_file_layer() {
    return std::make_unique<PosixFileLayer>();
}

}  // namespace pellimo
