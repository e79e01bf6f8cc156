// Whether this machine draws with graphics hardware, decided before the web engine starts.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace pellimo::gtk {

struct RenderingProbe {
    bool hardware = false;
    std::string detail;  // the GL renderer, or why there is none
};

// Makes a GL context on `display` and reads its renderer. No context, or a software rasteriser
// (virtual machines, remote desktops, containers), counts as no hardware.
RenderingProbe probe_rendering(GdkDisplay* display);

// Without hardware, WebKit's accelerated compositing draws through a software GL driver, which
// leaves the window blank for many seconds, or aborts the engine when that driver is missing.
// The engine's non-composited path draws on the CPU from the start. Call before the first web
// view exists: the engine's processes read the environment when they start.
void choose_rendering_path(WebKitSettings* settings, const RenderingProbe& probe);

}  // namespace pellimo::gtk
