// The store's file layer on POSIX systems: open/read/write/fsync/rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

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
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

// Temporary files of `file` are named ".<file name>.tmp-" and something after it.
std::string temporary_prefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".tmp-";
}

void fsync_dir(const std::filesystem::path& dir) {
    // The rename is only durable once the folder itself is flushed. Some file systems refuse
    // fsync on a directory; the new content is already safe in its own inode then.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

// The name of a new temporary file for `file`: in its folder, hidden, and ending in random
// characters. Names that a later run could predict (a process id and a counter) were taken by
// files of crashed runs and made every write of that later run fail.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(12, ' ');
    for (char& c : suffix) {
        c = kChars[random() % (sizeof kChars - 1)];
    }
    return file.parent_path() / (temporary_prefix(file) + suffix);
}

// Where a symbolic link at `path` leads, link after link; `path` itself when it is not a link or
// does not exist. Relative link targets count from the link's folder.
bool resolve_links(const std::filesystem::path& path, std::filesystem::path& out, int& err) {
    out = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(out.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return true;  // a new file, or a link to one not made yet
            }
            err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(out, ec);
        if (ec) {
            err = ec.value();
            return false;
        }
        out = target.is_absolute() ? target : out.parent_path() / target;
    }
    err = ELOOP;
    return false;
}

// Opens a regular file for reading, never waiting: O_NONBLOCK makes opening a FIFO return at
// once, and fstat then shows what it is.
FileOutcome open_regular(const std::filesystem::path& path, Fd& fd, struct stat& st) {
    fd = Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return failed("cannot read", path, errno);
    }
    if (::fstat(fd.get(), &st) != 0) {
        return failed("cannot read", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot read " + path.string() + ": not a regular file"};
    }
    return FileOutcome::success();
}

FileOutcome read_open_file(const std::filesystem::path& path, int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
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

class PosixFileLayer final : public FileLayer {
  public:
    FileOutcome read_file(const std::filesystem::path& path, std::string& out) override {
        Fd fd(-1);
        struct stat st {};
        FileOutcome opened = open_regular(path, fd, st);
        if (!opened.ok()) {
            return opened;
        }
        return read_open_file(path, fd.get(), out);
    }

    FileOutcome replace_file(const std::filesystem::path& path, std::string_view data) override {
        return replace(path, data, std::nullopt);
    }

    FileOutcome copy_to_backup(const std::filesystem::path& from,
                               const std::filesystem::path& to) override {
        Fd fd(-1);
        struct stat st {};
        FileOutcome opened = open_regular(from, fd, st);
        if (!opened.ok()) {
            return opened;
        }
        std::string content;
        FileOutcome read = read_open_file(from, fd.get(), content);
        if (!read.ok()) {
            return read;
        }
        // A private store keeps a private copy.
        return replace(to, content, st.st_mode & 07777);
    }

    FileOutcome copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) override {
        Fd in(-1);
        struct stat st {};
        FileOutcome opened = open_regular(from, in, st);
        if (!opened.ok()) {
            return opened;
        }
        std::string content;
        FileOutcome read = read_open_file(from, in.get(), content);
        if (!read.ok()) {
            return read;
        }
        // O_EXCL: an existing file of that name, or a link there, is never written through.
        Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST) {
                return FileOutcome{FileOutcome::Status::Exists, to.string() + " exists"};
            }
            return FileOutcome{FileOutcome::Status::Failed, errno_text("cannot create", to, errno)};
        }
        bool ok = ::fchmod(out.get(), st.st_mode & 07777) == 0 && write_all(out.get(), content) &&
                  ::fsync(out.get()) == 0;
        int err = errno;
        if (out.close_now() != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(to.c_str());
            return FileOutcome{FileOutcome::Status::Failed, errno_text("cannot write", to, err)};
        }
        fsync_dir(to.parent_path());
        return FileOutcome::success();
    }

    void remove_stale_temporaries(const std::filesystem::path& path) override {
        std::filesystem::path target;
        int err = 0;
        std::vector<std::filesystem::path> files{path};
        if (resolve_links(path, target, err) && target != path) {
            files.push_back(target);
        }
        for (const auto& file : files) {
            const std::string prefix = temporary_prefix(file);
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
                const std::string name = entry.path().filename().string();
                struct stat st {};
                if (name.size() > prefix.size() && name.starts_with(prefix) &&
                    ::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    ::unlink(entry.path().c_str());
                }
            }
        }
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

  private:
    // replace_file(), with the permissions of the new file given (`mode`) or else taken from the
    // file it replaces.
    FileOutcome replace(const std::filesystem::path& path, std::string_view data,
                        std::optional<mode_t> mode) {
        // Through a link: the file it points to is replaced, so a store linked into another
        // folder (a synchronised one, say) stays linked.
        std::filesystem::path target;
        int err = 0;
        if (!resolve_links(path, target, err)) {
            return FileOutcome{FileOutcome::Status::Failed, errno_text("cannot write", path, err)};
        }
        struct stat st {};
        const bool exists = ::stat(target.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            return FileOutcome{FileOutcome::Status::Failed,
                               "cannot write " + path.string() + ": not a regular file"};
        }
        std::filesystem::path temp;
        Fd fd(-1);
        for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
            temp = temporary_name(target);
            fd = Fd(
                ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd.get() < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd.get() < 0) {
            return FileOutcome{FileOutcome::Status::Failed,
                               errno_text("cannot create", temp, errno)};
        }
        // Keep the permissions the file had, or give those asked for.
        if (mode) {
            ::fchmod(fd.get(), *mode);
        } else if (exists) {
            ::fchmod(fd.get(), st.st_mode & 07777);
        }
        bool ok = write_all(fd.get(), data) && ::fsync(fd.get()) == 0;
        err = errno;
        if (fd.close_now() != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(temp.c_str());
            return FileOutcome{FileOutcome::Status::Failed, errno_text("cannot write", path, err)};
        }
        fsync_dir(target.parent_path());
        return FileOutcome::success();
    }
};

}  // namespace

std::unique_ptr<FileLayer> make_native_file_layer() {
    return std::make_unique<PosixFileLayer>();
}

}  // namespace pellimo
