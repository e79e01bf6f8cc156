/*
 * Tries a GL context on the display and switches WebKit to its non-composited path when the
 * renderer name is empty or belongs to a software rasteriser. The probe's result is all that
 * passes between the two steps, so they share no other state. With hardware, the settings and the
 * environment stay untouched.
 */
#include "gtk/rendering.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>

#include "gtk/gref.h"

namespace pellimo::gtk {

namespace {

// Taken by value because it is lower-cased in place. The match is by substring, so "Mesa LLVMpipe
// 256" counts as software through "llvmpipe".
bool is_software_renderer(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software", "basic render"}) {
        if (name.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

RenderingProbe probe_rendering(GdkDisplay* display) {
    GError* raw = nullptr;
    auto context = GRef<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &raw));
    if (!context || !gdk_gl_context_realize(context.get(), &raw)) {
        // Both calls can share raw, as the second runs only if the first succeeded.
        GErrorPtr error(raw);
        return RenderingProbe{false, error ? error->message : "no GL context"};
    }
    gdk_gl_context_make_current(context.get());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Copied while the context is current; a null renderer gives an empty name, which counts as no
    // hardware.
    std::string name = renderer ? renderer : "";
    gdk_gl_context_clear_current();
    return RenderingProbe{!name.empty() && !is_software_renderer(name), name};
}

void choose_rendering_path(WebKitSettings* settings, const RenderingProbe& probe) {
    if (probe.hardware) {
        return;
    }
    g_message("no graphics hardware (%s): drawing without compositing", probe.detail.c_str());
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The buffers the engine shares with this process would be GPU buffers too; plain shared
    // memory needs no graphics driver. A setting the user made stays.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace pellimo::gtk
