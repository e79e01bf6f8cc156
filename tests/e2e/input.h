// Real input for end-to-end tests: key presses and mouse clicks sent through the X server's
// XTEST extension, so they reach the window the way a user's do (X server → GDK → the web view
// → the page), shortcuts handled by the toolkit included.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pellimo::e2e {

// Presses and releases one key with modifiers, written like "ctrl+shift+z", "Return", "Down",
// "ctrl+n" (X keysym names joined by '+'; "ctrl", "shift" and "alt" are the modifiers).
void press(const std::string& combo);

// Types plain ASCII text, one key press per character.
void type_text(const std::string& text);

// Clicks the primary button at (x, y) of `widget` (for the web view: the page's CSS pixels at
// zoom 1), in logical pixels.
void click(GtkWidget* widget, double x, double y);

// Lets the toolkit and the page handle what was sent: spins the main loop for `ms`.
void settle(int ms = 150);

}  // namespace pellimo::e2e
