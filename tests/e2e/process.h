// Programs started by end-to-end tests as processes of their own: the shipped executable, as a
// user starts it, and a private session bus for it to meet another instance on.
//
// A child inherits this test process's environment, so it lives in the same temporary home
// (harness.cpp) and on the same X server; a start can change or remove variables of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellimo::e2e {

// Changes to the inherited environment: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ChildProcess {
  public:
    // Starts argv[0] (a path) with `env` applied. Its standard error goes to a file in this
    // process's temporary tree, so a chatty child never blocks on a full pipe.
    ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env = {});
    ~ChildProcess();  // a child still running is killed and reaped: no test leaves one behind
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits at most `seconds` for the child to end: its exit status, or 128 + the signal that
    // ended it; nullopt while it still runs.
    std::optional<int> wait_exit(double seconds);
    bool running() { return !wait_exit(0); }
    void signal(int sig) const;
    // What the child has written to its standard error so far.
    std::string error_output() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path stderr_file_;
};

// The shipped executable, started without arguments as a user starts it.
std::vector<std::string> pellimo_command();

// A session bus of this test's own, listening on a socket in its temporary tree; it ends with
// the object. address() is what DBUS_SESSION_BUS_ADDRESS takes.
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    ChildProcess daemon_;
    bool ready_ = false;
};

}  // namespace pellimo::e2e
