// Hostile notes in the real window: a Documents store from elsewhere whose notes try to reach a
// server, reload the page, run script or take over the interface. A server on the loopback
// address stands in for the world and counts every connection the engine opens to it, so a
// preconnect or a name lookup that never becomes a request is counted too.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

// A listening socket on 127.0.0.1 that counts the connections it accepts and closes them.
class CountingServer {
  public:
    CountingServer() : service_(g_socket_service_new()) {
        GError* error = nullptr;
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error)
            g_error_free(error);
        g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
        g_socket_service_start(service_);
    }
    ~CountingServer() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    // The address prefix every hostile load points at. "localhost" would do too, but the
    // numeric form leaves no name lookup to the resolver.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

  private:
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                gpointer self) {
        static_cast<CountingServer*>(self)->connections_++;
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    GSocketService* service_;
    guint16 port_ = 0;
    int connections_ = 0;
};

// `text` as a JSON string literal.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Spins the main loop for `seconds`, so the engine can act on what it was shown.
void let_run(double seconds) {
    wait_until([] { return false; }, seconds);
}

}  // namespace

TEST(Content, HostileNotesFromTheDocumentsStoreStayInsideTheirNote) {
    CountingServer server;
    const std::string r = server.base();
    const std::vector<std::string> bodies = {
        "<link rel=\"preconnect\" href=\"" + r + "/pc\"><link rel=\"dns-prefetch\" href=\"" + r +
            "/dns\"><link rel=\"prefetch\" href=\"" + r + "/pf\"><link rel=\"stylesheet\" href=\"" +
            r + "/s.css\">links",
        "<meta http-equiv=\"refresh\" content=\"0;url=" + r + "/refresh\">away",
        "<meta http-equiv=\"refresh\" content=\"0\">again",
        "<img src=\"" + r + "/img.png\"><div style=\"background:url(" + r +
            "/bg.png)\">bg</div><style>@import url(" + r +
            "/i.css); #sidebar{display:none}</style>loads",
        "<base href=\"" + r + "/\"><img src=\"rel.png\"><a href=\"rel\">rel</a>",
        "<iframe src=\"" + r + "/frame\"></iframe><video poster=\"" + r + "/p.png\" src=\"" + r +
            "/v.mp4\" autoplay></video>media",
        "<img src=\"x\" onerror=\"window.__ran = 1\"><svg onload=\"window.__ran = 1\"></svg>"
        "<template shadowrootmode=\"open\"><img src=\"x\" onerror=\"window.__ran = "
        "1\"></template>run",
        "<span id=\"wordCount\">wc</span><div id=\"toast\">t</div><a name=\"sidebar\">s</a>ids",
    };
    std::string store = "[";
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i)
            store += ",";
        store += "{\"id\":\"h" + std::to_string(i) + "\",\"name\":\"h" + std::to_string(i) +
                 "\",\"title\":\"h" + std::to_string(i) +
                 "\",\"content\":" + json_string(bodies[i]) + ",\"updated\":1}";
    }
    store += "]";
    {
        GError* error = nullptr;
        fs::create_directories(world().documents);
        const fs::path file = world().documents / "pellimo_data.json";
        ASSERT_TRUE(g_file_set_contents(file.c_str(), store.c_str(), -1, &error))
            << (error ? error->message : "");
    }

    AppSession app;
    app.start();
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::wait_ready(app));
    ASSERT_TRUE(app.run("window.__mark = 1; return 0;").ok);

    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(bodies[i]);
        auto opened = app.run("document.querySelector('#fileList .file-item[data-id=\"h" +
                              std::to_string(i) + "\"]').click(); return 0;");
        ASSERT_TRUE(opened.ok) << opened.error;
        let_run(0.4);
        auto state = app.run(R"JS(
          const body = document.getElementById('contentEditor');
          return [window.__mark, location.href, window.__ran ?? 0,
                  body.querySelectorAll('[id], [name], link, meta, style, base, iframe, video, template').length,
                  getComputedStyle(document.getElementById('sidebar')).display !== 'none',
                  !body.contains(document.getElementById('wordCount'))];
        )JS");
        ASSERT_TRUE(state.ok) << state.error;
        EXPECT_EQ(state.json, R"([1,"pellimo://app/index.html",0,0,true,true])");
    }
    // Typing in the note that claimed the word count's id counts in the real word count.
    auto typed = app.run(R"JS(
      const body = document.getElementById('contentEditor');
      body.focus();
      getSelection().selectAllChildren(body);
      getSelection().collapseToEnd();
      document.execCommand('insertText', false, '字');
      return document.getElementById('wordCount').textContent;
    )JS");
    ASSERT_TRUE(typed.ok) << typed.error;
    // "wc", "t", "s", "ids" and the typed character.
    EXPECT_EQ(typed.json, "\"共 8 字\"");
    EXPECT_EQ(server.connections(), 0);
}

TEST(Content, TheHostRefusesAReloadOfThePage) {
    AppSession app;
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::start_ready(app));
    const char* reloads[] = {
        "location.reload();",
        "location.href = location.href;",
        "location.replace('index.html');",
        // A refresh written by script, past any cleaning of note bodies.
        "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" "
        "content=\"0\">');",
    };
    for (const char* reload : reloads) {
        SCOPED_TRACE(reload);
        ASSERT_TRUE(app.run("window.__mark = 1; return 0;").ok);
        ASSERT_TRUE(app.run(std::string(reload) + " return 0;").ok);
        let_run(0.5);
        auto still = app.run("return [window.__mark, location.href];");
        ASSERT_TRUE(still.ok) << still.error;
        EXPECT_EQ(still.json, R"([1,"pellimo://app/index.html"])");
    }
    // The host's own reload still happens: after the page's web process ends, a fresh page.
    webkit_web_view_terminate_web_process(app.host().web_view());
    ASSERT_TRUE(wait_until(
        [&] {
            auto r = app.run(
                "return [window.__mark ?? 0, document.getElementById('app').dataset.ready];", 2);
            return r.ok && r.json == R"([0,"true"])";
        },
        30));
}

TEST(Content, APastedPictureBecomesAPictureBlockThatSurvivesARestart) {
    AppSession app;
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::start_ready(app));
    auto opened = app.run(R"JS(
      document.getElementById('newFileBtn').click();
      document.getElementById('contentEditor').focus();
      return document.querySelector('#fileList .file-item').dataset.id;
    )JS");
    ASSERT_TRUE(opened.ok) << opened.error;

    // A 40 × 30 picture on the clipboard, as an image program puts it there, and the editor's
    // own paste command (what Ctrl+V does).
    std::vector<guchar> pixels(40 * 30 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 200;
        pixels[i + 3] = 255;
    }
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(40, 30, GDK_MEMORY_R8G8B8A8, bytes, 40 * 4);
    gdk_clipboard_set_texture(gdk_display_get_clipboard(gdk_display_get_default()), texture);
    g_object_unref(texture);
    g_bytes_unref(bytes);
    let_run(0.2);
    webkit_web_view_execute_editing_command(app.host().web_view(), WEBKIT_EDITING_COMMAND_PASTE);

    constexpr const char* kPicture = R"JS(
      const body = document.getElementById('contentEditor');
      const img = body.querySelector('span.media-block[contenteditable="false"] > img.media-resizable');
      return [body.querySelectorAll('img').length, !!img && img.src.startsWith('data:image/'),
              !!img && img.complete && img.naturalWidth === 40 && img.naturalHeight === 30];
    )JS";
    ASSERT_TRUE(wait_until(
        [&] {
            auto r = app.run(kPicture, 5);
            return r.ok && r.json == "[1,true,true]";
        },
        20))
        << app.run(kPicture).json << " "
        << app.run("return document.getElementById('contentEditor').innerHTML.slice(0, 300);").json;
    app.restart();
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::wait_ready(app));
    // opened.json is the note's id as a JSON string, quotes included: a CSS attribute value.
    ASSERT_TRUE(app.run("document.querySelector('#fileList .file-item[data-id=" + opened.json +
                        "]').click(); return 0;")
                    .ok);
    ASSERT_TRUE(wait_until(
        [&] {
            auto r = app.run(kPicture, 5);
            return r.ok && r.json == "[1,true,true]";
        },
        10))
        << app.run(kPicture).json;
    // Clicking the picture selects it: the frame is shown around it.
    auto framed = app.run(R"JS(
      const img = document.querySelector('#contentEditor .media-block img');
      const r = img.getBoundingClientRect();
      const at = { bubbles: true, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, pointerId: 1, isPrimary: true };
      img.dispatchEvent(new PointerEvent('pointerdown', at));
      img.dispatchEvent(new PointerEvent('pointerup', at));
      img.dispatchEvent(new MouseEvent('click', at));
      await new Promise((r) => setTimeout(r, 50));
      const frame = document.getElementById('mediaResizer');
      return frame.classList.contains('active') && getComputedStyle(frame).display !== 'none';
    )JS");
    ASSERT_TRUE(framed.ok) << framed.error;
    EXPECT_EQ(framed.json, "true");
}
