// The dark theme in the real window: the host's background behind the page and the page's own
// colours follow the desktop's preference, from the start (no light frame first) and while the
// window is open. The preference comes from a dark GTK theme, GTK's prefer-dark setting, or the
// settings portal, which a stand-in on a private session bus plays here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/app_identity.h"
#include "gtk/theme.h"
#include "harness.h"
#include "process.h"

using pellimo::e2e::AppSession;
using pellimo::e2e::PrivateSessionBus;
using pellimo::e2e::start_ready;
using pellimo::e2e::wait_until;

namespace {

// What the window shows of the theme: the view's own background (the first frame), whether
// the page sees a dark preference, the page's background and default text, and a colour stored
// in the open note.
std::string view_background(AppSession& app) {
    GdkRGBA c;
    webkit_web_view_get_background_color(app.host().web_view(), &c);
    char out[32];
    // GdkRGBA holds channels from 0 to 1 as floats, and the cast cuts off fractions. Adding 0.5
    // rounds instead: 28/255 scales back to about 28, becomes 28.5, is cut to 28 and prints as 1c.
    // Without it a value just under 28 would print as 1b. The result is compared as text, so lower
    // case and two digits per channel matter; alpha is left out.
    std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
                  static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
    return out;
}

// The joined order has to match kLightPage and kDarkPage below. With no styled span in the note
// the last entry is null, which join turns into an empty string, so neither constant can match
// until a coloured note is open.
constexpr const char* kPageColours = R"JS(
  const of = (sel) => getComputedStyle(document.querySelector(sel));
  return [matchMedia('(prefers-color-scheme: dark)').matches, of('.editor-area').backgroundColor,
          of('#contentEditor').color, of('#contentEditor span[style]')?.color ?? null].join(' | ');
)JS";

// The last colour is the same here and in kDarkPage: a colour stored in a note must survive the
// theme change, while background and default text differ.
constexpr const char* kLightPage =
    "false | rgb(253, 251, 245) | rgb(51, 51, 51) | rgb(229, 57, 53)";
constexpr const char* kDarkPage = "true | rgb(28, 27, 25) | rgb(212, 212, 212) | rgb(229, 57, 53)";

// Opens a note whose body has a default-coloured line and a line of a stored colour.
void open_coloured_note(AppSession& app) {
    auto r = app.run(R"JS(
      document.getElementById('newFileBtn').click();
      const body = document.getElementById('contentEditor');
      body.innerHTML = '<p>plain</p><p><span style="color: rgb(229, 57, 53);">red</span></p>';
      body.dispatchEvent(new InputEvent('input', { bubbles: true }));
      return 1;
    )JS");
    ASSERT_TRUE(r.ok) << r.error;
}

std::string page_colours(AppSession& app) {
    auto r = app.run(kPageColours);
    EXPECT_TRUE(r.ok) << r.error;
    // The result arrives as a JSON string, so its two quotes are cut off: "true | …" becomes true
    // | …. That is enough because the joined text holds nothing JSON would escape. A result
    // shorter than two characters is returned unchanged, which keeps size() - 2 from wrapping
    // around.
    return r.json.size() >= 2 ? r.json.substr(1, r.json.size() - 2) : r.json;
}

// Waits until the view and the page both show the theme.
bool shows(AppSession& app, bool dark) {
    const std::string background =
        dark ? pellimo::core::kDarkBackgroundCss : pellimo::core::kBackgroundCss;
    const std::string page = dark ? kDarkPage : kLightPage;
    // Both must match in the same poll. The view is compared first, so the page's script runs only
    // once the host's background is right.
    return wait_until(
        [&] { return view_background(app) == background && page_colours(app) == page; }, 10);
}

// org.freedesktop.portal.Settings on its own connection and thread, as the desktop's portal
// would answer: Read of org.freedesktop.appearance color-scheme, and SettingChanged.
class StandInPortal {
  public:
    StandInPortal(const std::string& address, unsigned scheme) : scheme_(scheme) {
        // The address is captured by value because the thread may still be reading it after the
        // caller's string is gone.
        thread_ = std::thread([this, address] { run(address); });
        // Returns once the name is owned or the attempt has failed, so ready() tells the outcome
        // without further waiting.
        wait_until([this] { return owned_.load() || failed_.load(); }, 10);
    }
    ~StandInPortal() {
        // The loop is null when the connection failed; run() has then returned by itself.
        // Otherwise quitting wakes the loop from this thread, and the join must follow, since
        // destroying a joinable std::thread ends the process.
        if (loop_) {
            g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    bool ready() const { return owned_.load(); }

    void set_scheme(unsigned scheme) {
        // Stored before the signal goes out, so that a Read prompted by the signal already gets
        // the new value. Needs a ready() portal, as connection_ is null without one.
        scheme_ = scheme;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(scheme)),
                                      nullptr);
        // Sends the queued signal out before returning, so the caller's wait starts with the
        // change on its way.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

  private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers method calls and name callbacks to the context that is thread-default at
        // registration. Without this push they would go to the main context instead of the loop
        // run below.
        g_main_context_push_thread_default(context);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_) {
            // Ends the constructor's wait; loop_ stays null, which the destructor checks.
            failed_ = true;
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            return;
        }
        static const char* const kXml = R"(<node>
          <interface name="org.freedesktop.portal.Settings">
            <method name="Read">
              <arg type="s" name="namespace" direction="in"/>
              <arg type="s" name="key" direction="in"/>
              <arg type="v" name="value" direction="out"/>
            </method>
            <signal name="SettingChanged">
              <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
            </signal>
          </interface></node>)";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // Registered before the name is requested, so whoever sees the name can already call Read.
        // The registration holds its own reference to the interface, which is why info can be
        // released next.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        g_bus_own_name_on_connection(
            connection_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<StandInPortal*>(self)->owned_ = true;
            },
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<StandInPortal*>(self)->failed_ = true;
            },
            this, nullptr);
        // The name callbacks run inside this loop, so loop_ and connection_ are set before owned_
        // turns true and the test's thread goes on to use them.
        loop_ = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        g_object_unref(connection_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const char* space = nullptr;
        const char* key = nullptr;
        // The & borrows both strings from parameters, so they are not freed here. GDBus has
        // already checked the argument types against the XML.
        g_variant_get(parameters, "(&s&s)", &space, &key);
        if (std::string(method) != "Read" || std::string(space) != "org.freedesktop.appearance" ||
            std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
        }
        // Read answers the value wrapped twice, as portals have always done for it.
        const unsigned scheme = static_cast<StandInPortal*>(self)->scheme_.load();
        // For scheme 1 the reply is (<<uint32 1>>), while SettingChanged carries the number in a
        // single variant.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    }

    // Atomic because set_scheme() writes it on the test's thread while on_call() reads it on the
    // portal's.
    std::atomic<unsigned> scheme_;
    std::atomic<bool> owned_{false}, failed_{false};
    GDBusConnection* connection_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace

TEST(Theme, ADarkGtkThemeDrawsTheWindowDarkFromTheFirstFrame) {
    ::setenv("GTK_THEME", "Adwaita:dark", 1);
    AppSession app;
    // Not start_ready(): the background has to be checked before the page is ready.
    app.start();
    // Before the page has drawn, behind it.
    EXPECT_EQ(view_background(app), pellimo::core::kDarkBackgroundCss);
    pellimo::e2e::wait_ready(app);
    open_coloured_note(app);
    EXPECT_TRUE(shows(app, true)) << view_background(app) << " / " << page_colours(app);
}

TEST(Theme, FollowsGtksPreferDarkSettingWhileRunning) {
    AppSession app;
    start_ready(app);
    open_coloured_note(app);
    // Light is established first, so the dark result below proves a change and not a dark start.
    EXPECT_TRUE(shows(app, false)) << view_background(app) << " / " << page_colours(app);
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(shows(app, true)) << view_background(app) << " / " << page_colours(app);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_TRUE(shows(app, false)) << view_background(app) << " / " << page_colours(app);
}

TEST(Theme, FollowsTheSettingsPortalsColourScheme) {
    // Declared in this order so that destruction runs backwards: the app goes first, then the
    // portal, and the bus they both use last.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready()) << "the private session bus did not start";
    // Scheme 1 means prefer dark and 2 prefer light.
    StandInPortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.ready()) << "the stand-in portal did not get its name";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    AppSession app;
    app.start();
    EXPECT_EQ(view_background(app), pellimo::core::kDarkBackgroundCss);
    pellimo::e2e::wait_ready(app);
    open_coloured_note(app);
    EXPECT_TRUE(shows(app, true)) << view_background(app) << " / " << page_colours(app);
    // The desktop switches to light, and back.
    portal.set_scheme(2);
    EXPECT_TRUE(shows(app, false)) << view_background(app) << " / " << page_colours(app);
    portal.set_scheme(1);
    EXPECT_TRUE(shows(app, true)) << view_background(app) << " / " << page_colours(app);
}

TEST(Theme, DarkThemeNames) {
    // Dark is a suffix after a colon or hyphen, in either case; Darkroom guards against matching
    // the word anywhere in the name. Empty and null names count as light.
    struct {
        const char* name;
        bool dark;
    } cases[] = {{"Adwaita:dark", true}, {"Adwaita-dark", true}, {"Arc-Dark", true},
                 {"Adwaita", false},     {"Darkroom", false},    {"", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(pellimo::gtk::theme_name_is_dark(c.name), c.dark) << (c.name ? c.name : "null");
    }
}
