// Who the application is and how its window looks, the same on every platform.
#pragma once

#include <cstdint>

namespace pellimo::core {

// The application id: the single-instance key, the desktop file and the icon name.
inline constexpr const char* kApplicationId = "com.pellimo.app.desktop";
inline constexpr const char* kWindowTitle = "Pellimo";

// The window's first size and the smallest it may become, in logical pixels.
inline constexpr int kDefaultWidth = 1100;
inline constexpr int kDefaultHeight = 740;
inline constexpr int kMinWidth = 360;
inline constexpr int kMinHeight = 640;

// The window and the web view behind the page, shown before the page has drawn anything.
inline constexpr const char* kBackgroundCss = "#fdfbf5";
struct Rgb {
    std::uint8_t red, green, blue;
};
inline constexpr Rgb kBackground = {0xfd, 0xfb, 0xf5};

}  // namespace pellimo::core
