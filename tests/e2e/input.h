// Real input for end-to-end tests: key presses sent through the X server's XTEST extension, so
// they reach the window the way a user's do (X server → GDK → the web view → the page), the
// toolkit's shortcuts included. They go to the window that has the keyboard focus, which may be
// another process's: a test that runs no window of its own talks to the X server directly.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace pellimo::e2e {

// Presses and releases one key with modifiers, written like "ctrl+shift+z", "Return", "Down",
// "ctrl+n" (X keysym names joined by '+'; "ctrl", "shift" and "alt" are the modifiers).
void press(const std::string& combo);

// Types plain ASCII text, one key press per character.
void type_text(const std::string& text);

// Moves the pointer to the point (x, y) of `widget` (its own coordinates, as a page's client
// coordinates are in the web view).
void point_at(GtkWidget* widget, double x, double y);

// Moves the pointer to the point (x, y) of `widget` (its own coordinates, as a page's client
// coordinates are in the web view) and presses and releases mouse button `button` there
// (1 left, 3 right).
void click(GtkWidget* widget, double x, double y, unsigned button = 1);

// The title of the shown top-level window of X11 class `wm_class` (e.g. "pellimo"), whichever
// process it belongs to; nullopt while there is none.
std::optional<std::string> window_title(const std::string& wm_class);

// Lets the toolkit and the page handle what was sent: spins the main loop for `ms`.
void settle(int ms = 150);

}  // namespace pellimo::e2e
