#include "gtk/window_state.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>

#include "core/app_identity.h"
#include "gtk/gref.h"

namespace pellimo::gtk {

namespace {

constexpr const char* kGroup = "window";
// Larger than any screen; a bigger stored value is a broken file, not a size to restore.
constexpr int kMaxSide = 16384;

struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// The integer under `key`, or nothing when it is missing or not a number in [low, kMaxSide].
std::optional<int> read_side(GKeyFile* keys, const char* key, int low) {
    GError* raw = nullptr;
    const gint value = g_key_file_get_integer(keys, kGroup, key, &raw);
    GErrorPtr error(raw);
    if (error || value < low || value > kMaxSide) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::filesystem::path window_state_file() {
    return std::filesystem::path(g_get_user_state_dir()) / "pellimo" / "window.ini";
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file) {
    KeyFilePtr keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    const auto width = read_side(keys.get(), "width", core::kMinWidth);
    const auto height = read_side(keys.get(), "height", core::kMinHeight);
    if (!width || !height) {
        return std::nullopt;
    }
    WindowState state{*width, *height, false};
    GError* raw = nullptr;
    const gboolean maximized = g_key_file_get_boolean(keys.get(), kGroup, "maximized", &raw);
    GErrorPtr error(raw);
    state.maximized = !error && maximized;
    return state;
}

bool save_window_state(const std::filesystem::path& file, const WindowState& state) {
    KeyFilePtr keys(g_key_file_new());
    g_key_file_set_integer(keys.get(), kGroup, "width", state.width);
    g_key_file_set_integer(keys.get(), kGroup, "height", state.height);
    g_key_file_set_boolean(keys.get(), kGroup, "maximized", state.maximized);
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) {
        return false;
    }
    // Written to a temporary file and renamed over the old one, so a crash never leaves half.
    return g_key_file_save_to_file(keys.get(), file.c_str(), nullptr);
}

}  // namespace pellimo::gtk
