/*
 * Folds GTK's prefer-dark setting, the portal's colour scheme and the GTK theme name into one dark
 * flag. Portal answers, from the first read, a late reply or a change signal, enter through
 * portal_scheme(), while GTK's own changes enter through on_setting_changed(); both end in
 * update(). That writes the wanted value into the shared GtkSettings, recomputes the flag and
 * calls back when it flipped. The desktop's own value is kept aside in desktop_prefers_dark_,
 * because the setting itself may hold the portal's.
 */
#include "gtk/theme.h"

#include <cstring>

namespace pellimo::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
// The first read holds the window back at most this long: a running portal answers in a few
// milliseconds; one that is still being started answers later, asynchronously.
constexpr int kFirstReadMs = 300;

// The length test keeps s + n - m inside the string: "dark" (4) against ":dark" (5) is refused
// before any pointer is formed.
bool ends_with(const char* s, const char* suffix) {
    const std::size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// The colour scheme in a portal value: a `u`, wrapped in one or two variants (the older Read
// wraps it twice).
std::optional<unsigned> scheme_of(GVariant* value) {
    // A reference of our own lets the loop release each layer as it goes, leaving the caller's
    // reference alone. A value that is no `u` once unwrapped gives nothing, which update() treats
    // like no preference.
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<unsigned> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        out = g_variant_get_uint32(v);
    }
    g_variant_unref(v);
    return out;
}

bool prefer_dark_setting(GtkSettings* settings) {
    // g_object_get writes a gboolean, which is an int, so the address of a bool would not do.
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

void on_read(GObject* proxy, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &raw);
    GErrorPtr error(raw);
    // Must come before any use of `self`: a cancelled call still completes, after the destructor
    // has run. Other errors leave the portal's last known scheme in place.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the theme is gone
    }
    if (answer) {
        GVariant* value = g_variant_get_child_value(answer, 0);
        static_cast<Theme*>(self)->portal_scheme(scheme_of(value));
        g_variant_unref(value);
        g_variant_unref(answer);
    }
}

}  // namespace

bool theme_name_is_dark(const char* name) {
    return name &&
           (ends_with(name, ":dark") || ends_with(name, "-dark") || ends_with(name, "-Dark"));
}

Theme::Theme(GtkSettings* settings, std::function<void(bool)> changed)
    : settings_(settings), changed_(std::move(changed)) {
    // Has to be read before the first portal_scheme(), which may overwrite the setting.
    desktop_prefers_dark_ = prefer_dark_setting(settings_);
    cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
    prefer_dark_ = SignalConnection(settings_, "notify::gtk-application-prefer-dark-theme",
                                    G_CALLBACK(on_setting_changed), this);
    theme_name_ =
        SignalConnection(settings_, "notify::gtk-theme-name", G_CALLBACK(on_setting_changed), this);
    dark_ = compute();

    // Without a session bus or a portal there is nothing more to follow.
    portal_proxy_ = GRef<GDBusProxy>::adopt(g_dbus_proxy_new_for_bus_sync(
        G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortalName,
        kPortalPath, kSettingsInterface, nullptr, nullptr));
    if (!portal_proxy_) {
        return;
    }
    // Connected before the read, so a change arriving in between is not lost.
    portal_signal_ =
        SignalConnection(portal_proxy_.get(), "g-signal", G_CALLBACK(on_portal_signal), this);
    GError* raw = nullptr;
    GVariant* answer = g_dbus_proxy_call_sync(portal_proxy_.get(), "Read",
                                              g_variant_new("(ss)", kAppearance, kColorScheme),
                                              G_DBUS_CALL_FLAGS_NONE, kFirstReadMs, nullptr, &raw);
    GErrorPtr error(raw);
    if (answer) {
        GVariant* value = g_variant_get_child_value(answer, 0);
        // May call `changed` before the constructor returns, when the portal's answer flips the
        // value just computed.
        portal_scheme(scheme_of(value));
        g_variant_unref(value);
        g_variant_unref(answer);
    } else if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        // Only a timeout is asked again, now with the proxy's default timeout (-1) and without
        // blocking.
        g_dbus_proxy_call(portal_proxy_.get(), "Read",
                          g_variant_new("(ss)", kAppearance, kColorScheme), G_DBUS_CALL_FLAGS_NONE,
                          -1, cancellable_.get(), on_read, this);
    }
}

Theme::~Theme() {
    g_cancellable_cancel(cancellable_.get());
}

bool Theme::compute() const {
    // A dark GTK theme is dark whatever else is said; WebKit reads it the same way.
    GChars theme_name;
    {
        char* name = nullptr;
        g_object_get(settings_, "gtk-theme-name", &name, nullptr);
        theme_name.reset(name);
    }
    if (theme_name_is_dark(g_getenv("GTK_THEME")) || theme_name_is_dark(theme_name.get())) {
        return true;
    }
    return prefer_dark_setting(settings_);
}

void Theme::portal_scheme(std::optional<unsigned> scheme) {
    portal_ = scheme;
    update();
}

void Theme::update() {
    // The portal's dark or light is written into GTK's setting; with no preference there, the
    // desktop's own setting stands.
    const bool want =
        portal_ && (*portal_ == 1 || *portal_ == 2) ? *portal_ == 1 : desktop_prefers_dark_;
    if (prefer_dark_setting(settings_) != want) {
        // g_object_set emits notify before it returns; without this flag on_setting_changed()
        // would record the portal's value as the desktop's.
        writing_ = true;
        g_object_set(settings_, "gtk-application-prefer-dark-theme", want ? TRUE : FALSE, nullptr);
        writing_ = false;
    }
    // Not simply `want`: under a theme named "Adwaita-dark", scheme 2 clears the setting and the
    // result is still dark.
    const bool dark = compute();
    if (dark != dark_) {
        dark_ = dark;
        changed_(dark);
    }
}

void Theme::on_setting_changed(GObject*, GParamSpec* property, gpointer self) {
    auto* t = static_cast<Theme*>(self);
    if (t->writing_) {
        return;
    }
    // A change from outside becomes the new desktop value, yet update() writes the portal's back
    // over it while the portal states a preference.
    if (std::strcmp(property->name, "gtk-application-prefer-dark-theme") == 0) {
        t->desktop_prefers_dark_ = prefer_dark_setting(t->settings_);
    }
    t->update();
}

void Theme::on_portal_signal(GDBusProxy*, const char*, const char* signal, GVariant* parameters,
                             gpointer self) {
    if (std::strcmp(signal, "SettingChanged") != 0 ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // `&s` borrows the strings from `parameters`, while `v` hands over a reference that is
    // released below.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (std::strcmp(space, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) {
        static_cast<Theme*>(self)->portal_scheme(scheme_of(value));
    }
    g_variant_unref(value);
}

}  // namespace pellimo::gtk
