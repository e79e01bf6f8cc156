// Who the application is and how its window looks, the same on every platform.
#pragma once

#include <cstdint>

namespace pellimo::core {

// The application id: the single-instance key, the desktop entry's and the metainfo's name and
// the icon name. The build reads it (and kProgramName) from here for the installed files.
inline constexpr const char* kApplicationId = "com.pellimo.app";
// The executable's name, which is also the program name that the window's X11 class carries,
// whatever name the program was started under; the desktop entry's StartupWMClass.
inline constexpr const char* kProgramName = "pellimo";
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
// The same under a dark theme: the page's own background then (app/styles/theme.css).
inline constexpr const char* kDarkBackgroundCss = "#1c1b19";
inline constexpr Rgb kDarkBackground = {0x1c, 0x1b, 0x19};

}  // namespace pellimo::core
