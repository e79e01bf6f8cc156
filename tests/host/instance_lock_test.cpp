// The instance lock: one holder at a time, in this process or another, released when the holder
// goes, however it goes.
#include "core/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_test_util.h"

namespace fs = std::filesystem;
using pellimo::InstanceLock;
using pellimo::test::TempDir;

namespace {

// Whether a separate process can take the lock on `folder` now.
bool another_process_can_lock(const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::string error;
        ::_exit(InstanceLock::acquire(folder, error) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(InstanceLock, OneHolderAtATimeUntilItGoes) {
    TempDir tmp;
    const fs::path data = tmp.path() / "share" / "pellimo";
    std::string error;
    auto first = InstanceLock::acquire(data, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(fs::exists(data / pellimo::kLockFileName));

    // A second holder, in this process or another, is refused with a reason.
    std::string second_error;
    EXPECT_FALSE(InstanceLock::acquire(data, second_error));
    EXPECT_NE(second_error.find("already running"), std::string::npos) << second_error;
    EXPECT_FALSE(another_process_can_lock(data));

    first.reset();
    EXPECT_TRUE(another_process_can_lock(data));
    auto again = InstanceLock::acquire(data, error);
    EXPECT_TRUE(again) << error;
}

TEST(InstanceLock, AHolderKilledReleasesIt) {
    TempDir tmp;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        std::string error;
        auto lock = InstanceLock::acquire(tmp.path(), error);
        char c = lock ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::string error;
    EXPECT_FALSE(InstanceLock::acquire(tmp.path(), error));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(InstanceLock::acquire(tmp.path(), error)) << error;
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsAReason) {
    TempDir tmp;
    pellimo::test::spit(tmp.path() / "file", "not a folder");
    std::string error;
    EXPECT_FALSE(InstanceLock::acquire(tmp.path() / "file" / "pellimo", error));
    EXPECT_FALSE(error.empty());
}
