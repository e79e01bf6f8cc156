/*
 * Starts child processes with an adjusted copy of the test's environment and tracks each until it
 * has been reaped. The constructor spawns, and wait_exit alone collects the exit status; running()
 * and the destructor go through it, and signal() relies on the status it stores. The private bus
 * is built on such a child and counts as ready once its socket file exists.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "harness.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pellimo::e2e {

namespace {

// Splits each entry at its first '=', so A=b=c gives A the value b=c. Changes are applied in
// order, so the last one for a name wins.
std::vector<std::string> environment_with(const EnvChanges& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unmodified. The closing null ends the array for the spawn call.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env) {
    static std::atomic<int> count{0};
    stderr_file_ = world().root / ("child-" + std::to_string(++count) + ".stderr");
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = environment_with(env);
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_vars = c_strings(vars);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        ::posix_spawnp(&pid_, c_args[0], &actions, nullptr, c_args.data(), c_vars.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. The destructor does not run after this throw.
    if (err != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
    }
}

ChildProcess::~ChildProcess() {
    if (started() && !status_) {
        ::kill(pid_, SIGKILL);
        wait_exit(30);
    }
}

std::optional<int> ChildProcess::wait_exit(double seconds) {
    // A child can be reaped only once, so the stored status answers later calls.
    if (status_ || !started()) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Checked after waitpid, so a wait of 0 seconds still polls once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::signal(int sig) const {
    // Once reaped, the pid may belong to another process.
    if (started() && !status_) {
        ::kill(pid_, sig);
    }
}

std::string ChildProcess::error_output() const {
    return read_file(stderr_file_);
}

std::vector<std::string> pellimo_command() {
    return {PELLIMO_EXECUTABLE};
}

PrivateSessionBus::PrivateSessionBus()
    : address_("unix:path=" + (world().root / "session-bus").string()),
      daemon_({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + address_}) {
    const fs::path socket = world().root / "session-bus";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A daemon that exits early ends the wait before the ten seconds are up.
    while (!fs::exists(socket) && daemon_.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ready_ = fs::exists(socket);
}

}  // namespace pellimo::e2e
