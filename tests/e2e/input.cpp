/*
 * Turns key names and widget coordinates into XTEST events, and reads window titles back from the
 * X server. press and type_text both reduce their input to modifier names plus one key name and
 * pass them to chord, which looks up the keycodes and sends the events. click builds on point_at,
 * so the pointer is in place before the button goes down. Everything goes through the one display
 * that x_display picks, which keeps requests in the order they were made. Key chords and clicks
 * end with a flush and a short settle; point_at only flushes, so a caller that needs the motion
 * handled must settle itself.
 */
#include "input.h"

// GoogleTest and the host's headers go before the X headers, whose macros (None, Bool, Status,
// Success) clash with their names.
#include <gtest/gtest.h>

#include "harness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pellimo::e2e {

namespace {

// The X display GDK talks to, so that events sent on it are ordered with GDK's own requests;
// without a GDK display in this process (only other processes' windows), a connection of its own.
Display* x_display() {
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (!GDK_IS_X11_DISPLAY(display)) {
            throw std::runtime_error("real input needs the X11 backend");
        }
        return gdk_x11_display_get_xdisplay(display);
    }
    // Opened at most once and kept for the life of the process. A failed open is remembered as
    // null, so later calls throw too without trying again.
    static Display* own = XOpenDisplay(nullptr);
    if (!own) {
        throw std::runtime_error("cannot open the X display");
    }
    return own;
}

std::optional<std::string> text_property(Display* dpy, Window w, const char* name) {
    const Atom property = XInternAtom(dpy, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 16384 bytes are read and a longer value is cut. A
    // property the window lacks still returns Success but leaves data null, hence the second test.
    if (XGetWindowProperty(dpy, w, property, 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &left, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::string value(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return value;
}

// A keycode names a physical key, not a character: "a" and "A" normally give the same one, so the
// caller must add Shift itself.
KeyCode keycode_for(Display* dpy, const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol)
        throw std::runtime_error("no keysym " + name);
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0)
        throw std::runtime_error("no keycode for " + name);
    return code;
}

void send_key(Display* dpy, KeyCode code, bool down) {
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
}

// Sends the chord: modifiers down, key down and up, modifiers up in reverse order.
void chord(const std::vector<std::string>& modifiers, const std::string& key) {
    Display* dpy = x_display();
    std::vector<KeyCode> mods;
    for (const auto& m : modifiers)
        mods.push_back(keycode_for(dpy, m));
    // All names are resolved before the first event is sent, so an unknown one throws while no
    // modifier is held down.
    KeyCode code = keycode_for(dpy, key);
    for (KeyCode m : mods)
        send_key(dpy, m, true);
    send_key(dpy, code, true);
    send_key(dpy, code, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        send_key(dpy, *it, false);
    XFlush(dpy);
    settle(40);
}

}  // namespace

void point_at(GtkWidget* widget, double x, double y) {
    Display* dpy = x_display();
    GtkNative* native = gtk_widget_get_native(widget);
    double nx = 0, ny = 0;
    if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny)) {
        throw std::runtime_error("the widget is not in a window");
    }
    // The surface is larger than the window by its client-side shadow.
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    const Window surface = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    int rx = 0, ry = 0;
    Window child = 0;
    // Surface coordinates become root coordinates here, since the fake motion below is absolute.
    // The casts drop the fraction: 12.7 becomes 12.
    XTranslateCoordinates(dpy, surface, DefaultRootWindow(dpy), static_cast<int>(nx + sx),
                          static_cast<int>(ny + sy), &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XFlush(dpy);
}

void click(GtkWidget* widget, double x, double y, unsigned button) {
    point_at(widget, x, y);
    Display* dpy = x_display();
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XFlush(dpy);
    settle(40);
}

std::optional<std::string> window_title(const std::string& wm_class) {
    Display* dpy = x_display();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        return std::nullopt;
    }
    std::optional<std::string> title;
    // Children come in stacking order, bottom first. A matching window with neither title property
    // does not end the search.
    for (unsigned int i = 0; i < count && !title; ++i) {
        XWindowAttributes attributes;
        XClassHint hint{};
        if (!XGetWindowAttributes(dpy, children[i], &attributes) ||
            attributes.map_state != IsViewable || !XGetClassHint(dpy, children[i], &hint)) {
            continue;
        }
        // Compared before the frees below, because hint.res_class is released there.
        const bool match = hint.res_class && wm_class == hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (match) {
            title = text_property(dpy, children[i], "_NET_WM_NAME");
            if (!title) {
                title = text_property(dpy, children[i], "WM_NAME");
            }
        }
    }
    if (children) {
        XFree(children);
    }
    return title;
}

void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The clock test ends the wait; the limit is one second longer (1.04 for 40 ms) so that it
    // does not cut in first.
    wait_until([&] { return std::chrono::steady_clock::now() >= until; }, ms / 1000.0 + 1);
}

void press(const std::string& combo) {
    std::vector<std::string> parts;
    std::stringstream in(combo);
    for (std::string part; std::getline(in, part, '+');)
        parts.push_back(part);
    if (parts.empty())
        throw std::runtime_error("empty key");
    std::vector<std::string> modifiers;
    // All parts but the last are modifiers: "ctrl+shift+z" gives Control_L and Shift_L, with z
    // left as the key.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto& m = parts[i];
        if (m == "ctrl")
            modifiers.push_back("Control_L");
        else if (m == "shift")
            modifiers.push_back("Shift_L");
        else if (m == "alt")
            modifiers.push_back("Alt_L");
        else
            throw std::runtime_error("unknown modifier " + m);
    }
    chord(modifiers, parts.back());
}

void type_text(const std::string& text) {
    // Goes byte by byte, so a non-ASCII character throws, after the text before it has already
    // been typed. Each character settles for 40 ms: "buy milk" takes at least 320 ms.
    for (char c : text) {
        std::vector<std::string> modifiers;
        std::string key;
        if (c == ' ')
            key = "space";
        else if (c >= 'A' && c <= 'Z') {
            modifiers.push_back("Shift_L");
            key = std::string(1, static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key = std::string(1, c);
        else if (c == '.')
            key = "period";
        else if (c == ',')
            key = "comma";
        else
            throw std::runtime_error(std::string("cannot type ") + c);
        chord(modifiers, key);
    }
}

}  // namespace pellimo::e2e
