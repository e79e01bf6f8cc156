// The instance lock on Windows: the lock file opened without sharing. The system closes the
// handle when the process ends, however it ends, so a crash never leaves it held.
#include <windows.h>

#include <string>

#include "core/instance_lock.h"
#include "win/text.h"

namespace pellimo {

namespace {

class WinInstanceLock final : public InstanceLock {
  public:
    explicit WinInstanceLock(HANDLE file) : file_(file) {}
    ~WinInstanceLock() override { CloseHandle(file_); }
    WinInstanceLock(const WinInstanceLock&) = delete;
    WinInstanceLock& operator=(const WinInstanceLock&) = delete;

  private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder,
                                                    std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + win::path_text(folder) + ": " + ec.message();
        return nullptr;
    }
    const auto path = folder / kLockFileName;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        error =
            err == ERROR_SHARING_VIOLATION
                ? "Pellimo is already running for this user (it holds " + win::path_text(path) + ")"
                : "cannot lock " + win::path_text(path) + ": " + win::error_text(err);
        return nullptr;
    }
    return std::make_unique<WinInstanceLock>(file);
}

}  // namespace pellimo
