// The host as main() sees it, whatever the platform underneath.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>

namespace pellimo {

// A start-up failure: the window, the web engine or the page could not be set up.
class StartupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Application {
  public:
    virtual ~Application() = default;
    // Opens the window and serves the page until the window is closed and every write is on
    // disk. Returns the exit status; throws StartupError when it cannot start.
    virtual int run() = 0;
};

// The backend of this platform (src/<platform>/).
std::unique_ptr<Application> make_application();

// Writes the fatal start-up message to standard error and returns the exit status for it.
int report_startup_failure(std::string_view reason);

}  // namespace pellimo
