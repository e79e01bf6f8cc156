// The main window's size and maximised state, kept across runs in
// $XDG_STATE_HOME/pellimo/window.ini. A missing, unreadable or broken file means the first-run
// size.
#pragma once

#include <filesystem>
#include <optional>

namespace pellimo::gtk {

struct WindowState {
    int width = 0;  // the size when not maximised, in logical pixels
    int height = 0;
    bool maximized = false;
};

// $XDG_STATE_HOME/pellimo/window.ini
std::filesystem::path window_state_file();

// The stored state, or nothing when the file is missing or does not hold a usable size.
std::optional<WindowState> load_window_state(const std::filesystem::path& file);

// Writes the state (creating the folder); false when that failed, which costs only the memory of
// the size.
bool save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace pellimo::gtk
