// The instance lock on POSIX systems: an exclusive flock() on a file in the data folder. The
// kernel releases it when the process ends, however it ends, so a crash never leaves it held.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/instance_lock.h"

namespace pellimo {

namespace {

class PosixInstanceLock final : public InstanceLock {
  public:
    explicit PosixInstanceLock(int fd) : fd_(fd) {}
    ~PosixInstanceLock() override { ::close(fd_); }  // closing releases the lock
    PosixInstanceLock(const PosixInstanceLock&) = delete;
    PosixInstanceLock& operator=(const PosixInstanceLock&) = delete;

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder,
                                                    std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return nullptr;
    }
    const auto path = folder / kLockFileName;
    // The file itself is never removed: removing a lock file lets a third process lock a new
    // file of the same name while the second still holds the old one.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        error = err == EWOULDBLOCK
                    ? "Pellimo is already running for this user (it holds " + path.string() + ")"
                    : "cannot lock " + path.string() + ": " + std::strerror(err);
        return nullptr;
    }
    // Who holds it, for a person looking at the file; nothing reads it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::make_unique<PosixInstanceLock>(fd);
}

}  // namespace pellimo
