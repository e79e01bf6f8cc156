// The desktop's light or dark preference, followed while the application runs. Three sources
// say dark: GTK's gtk-application-prefer-dark-theme setting, the settings portal's colour scheme
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference) and a GTK theme
// whose name ends in ":dark" or "-dark" (GTK_THEME or gtk-theme-name). The portal's answer is
// written into GTK's setting, which WebKit reads for the page's prefers-color-scheme and GTK for
// its own dialogs, so all of them agree with what the host draws behind the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "gtk/gref.h"

namespace pellimo::gtk {

// Whether a GTK theme of this name is a dark one: GTK_THEME's "Adwaita:dark", or a theme named
// "…-dark" / "…-Dark". Null names say nothing.
bool theme_name_is_dark(const char* name);

class Theme {
  public:
    // Reads the preference now (the portal with a short wait, so the first frame is right) and
    // then calls `changed` with each change of whether the theme is dark.
    Theme(GtkSettings* settings, std::function<void(bool dark)> changed);
    ~Theme();
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    bool dark() const { return dark_; }

    // The portal's colour scheme came or changed (0 none, 1 dark, 2 light).
    void portal_scheme(std::optional<unsigned> scheme);

  private:
    bool compute() const;
    void update();

    static void on_setting_changed(GObject*, GParamSpec*, gpointer self);
    static void on_portal_signal(GDBusProxy*, const char* sender, const char* signal,
                                 GVariant* parameters, gpointer self);

    GtkSettings* settings_;
    std::function<void(bool)> changed_;
    // GTK's own prefer-dark setting as the desktop gave it, before the portal's answer was
    // written over it.
    bool desktop_prefers_dark_ = false;
    std::optional<unsigned> portal_;  // the portal's colour scheme, when it answered
    bool writing_ = false;            // the setting is being written from the portal's answer
    bool dark_ = false;
    GRef<GCancellable> cancellable_;
    GRef<GDBusProxy> portal_proxy_;
    SignalConnection prefer_dark_, theme_name_, portal_signal_;
};

}  // namespace pellimo::gtk
