// One Pellimo per user at a time. Two instances would each load the stores, then overwrite each
// other's saves, the last writer winning. The single-instance check of the desktop session
// needs a session bus; this lock on a file in the data folder holds without one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace pellimo {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;

    // Takes the lock on `folder`/kLockFileName for the life of the returned object (creating the
    // folder when missing). Returns nullptr, with the reason in `error`, when another process
    // holds it or it cannot be taken.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& folder,
                                                 std::string& error);
};

inline constexpr const char* kLockFileName = "instance.lock";

}  // namespace pellimo
