// The host as the page meets it: window, pellimoHost, store files, closing, downloads and the
// locked-down navigation, all through the real GTK window and web view.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/app_identity.h"
#include "harness.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::read_file;
using pellimo::e2e::world;

namespace {

constexpr const char* kPage = "pellimo://app/index.html";

// A JavaScript string literal holding `text` (which the tests keep free of quotes and escapes).
std::string js(const std::string& text) {
    return "'" + text + "'";
}

// Every path under the temporary root except the web engine's own data and the runtime folder,
// with file contents, to see whether anything else was touched.
std::vector<std::string> disk_state() {
    // Each entry is a path relative to the root, and a regular file also carries its text, so
    // "home/x" holding "outside" becomes "home/x = outside". Folders are listed by path alone,
    // which means that a new empty folder also changes the result.
    std::vector<std::string> state;
    const fs::path engine_data = world().data / "pellimo";
    const fs::path engine_cache = world().home / ".cache";
    for (auto it = fs::recursive_directory_iterator(world().root);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (p == engine_data || p == engine_cache || p == world().root / "runtime") {
            // Skipping the entry alone would not be enough: the iterator would still descend into
            // the folder on its next step and list what the engine keeps there.
            it.disable_recursion_pending();
            continue;
        }
        state.push_back(fs::relative(p, world().root).string() +
                        (it->is_regular_file() ? " = " + read_file(p) : ""));
    }
    // Directory iteration has no specified order, so two walks of the same tree compare equal only
    // after sorting.
    std::sort(state.begin(), state.end());
    return state;
}

}  // namespace

TEST(Host, StartsWithNoStoreFilesAndShowsThePage) {
    // The harness writes the folder's name to user-dirs.dirs but does not create the folder. The
    // test therefore needs a process in which no host has started yet.
    ASSERT_FALSE(fs::exists(world().documents));
    AppSession app;
    app.start();

    GtkWindow* window = app.host().window();
    EXPECT_STREQ(gtk_window_get_title(window), "Pellimo");
    EXPECT_STREQ(gtk_window_get_icon_name(window), pellimo::core::kApplicationId);
    EXPECT_TRUE(gtk_window_get_resizable(window));
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_EQ(height, 740);
    // The icon comes from the embedded resources in every size.
    GtkIconTheme* theme =
        gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)));
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, pellimo::core::kApplicationId));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // The lookup hands over a reference, which adopt() takes without adding another. GTK
        // returns a placeholder paintable for an icon it cannot find, so a non-null result proves
        // nothing and the name is compared instead.
        auto icon = pellimo::gtk::GRef<GtkIconPaintable>::adopt(
            gtk_icon_theme_lookup_icon(theme, pellimo::core::kApplicationId, nullptr, size, 1,
                                       GTK_TEXT_DIR_NONE, static_cast<GtkIconLookupFlags>(0)));
        EXPECT_STREQ(gtk_icon_paintable_get_icon_name(icon.get()), pellimo::core::kApplicationId);
    }

    // The window cannot be made smaller than 360 × 640: ask for less and see what it gets.
    gtk_window_set_default_size(window, 100, 100);
    GtkWidget* view = GTK_WIDGET(app.host().web_view());
    // The result is ignored: the wait only gives the smaller size up to 2 s to reach the view, and
    // the checks below decide the outcome.
    pellimo::e2e::wait_until([&] { return gtk_widget_get_width(view) < 1100; }, 2);
    EXPECT_GE(gtk_widget_get_width(view), 360);
    EXPECT_GE(gtk_widget_get_height(view), 640);
    int min_width = 0, min_height = 0;
    // A size of -1 asks for the minimum without fixing the other dimension. Unlike the check on
    // the view, this asks the window itself and does not depend on how the display treats the
    // resize request.
    gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_HORIZONTAL, -1, &min_width, nullptr,
                       nullptr, nullptr);
    gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_VERTICAL, -1, &min_height, nullptr,
                       nullptr, nullptr);
    EXPECT_GE(min_width, 360);
    EXPECT_GE(min_height, 640);

    // The Documents folder named in user-dirs.dirs was made at start-up.
    EXPECT_TRUE(fs::is_directory(world().documents));
    EXPECT_FALSE(fs::exists(world().home / "Documents"));

    // Assigning to a read-only property throws in strict code and is ignored otherwise. The try
    // blocks accept both, and the third returned value then shows that neither assignment took
    // effect.
    auto r = app.run(R"JS(
        const before = window.pellimoHost;
        try { window.pellimoHost = null; } catch (e) {}
        try { pellimoHost.readTextFile = null; } catch (e) {}
        return [
          location.href,
          Object.isFrozen(pellimoHost) && Object.isFrozen(pellimoHost.dirs),
          window.pellimoHost === before && typeof pellimoHost.readTextFile === 'function',
          Object.keys(pellimoHost).sort().join(),
          typeof pellimoHost.writeTextFile,
          typeof pellimoHost.dirs.documents,
        ];)JS");
    ASSERT_TRUE(r.ok) << r.error;
    // The sorted key list is the whole interface the page gets, so adding, removing or renaming a
    // member of pellimoHost has to be matched here.
    EXPECT_EQ(r.json, R"(["pellimo://app/index.html",true,true,)"
                      R"("addEventListener,conflictCopies,dirs,keepAside,notifySaved,notifySaving,)"
                      R"(print,readTextFile,removeEventListener,setAside,watchDownload,writeNotes,)"
                      R"(writeTextFile",)"
                      R"("function","string"])");

    // With no store file on disk, reading one fails with an Error. (The page may have written
    // its first copy meanwhile; those writes are finished and removed first. A page that sees
    // its store vanish writes it again, so the removal is repeated until a read comes between.)
    for (const char* name : {"pellimo_data.json", "pellimo_categories.json"}) {
        SCOPED_TRACE(name);
        std::string answer;
        for (int attempt = 0; attempt < 10 && answer != "true"; ++attempt) {
            app.host().store().drain();
            fs::remove(world().documents / name);
            auto missing = app.run("try { await pellimoHost.readTextFile(" + js(name) +
                                   ", pellimoHost.dirs.documents); return 'resolved'; }"
                                   " catch (e) { return e instanceof Error; }");
            ASSERT_TRUE(missing.ok) << missing.error;
            // The answer is JSON text: a rejected read gives true, while one that found a file
            // gives "resolved" with its quotes and leads to another attempt. After ten attempts
            // the last answer is the one checked.
            answer = missing.json;
        }
        EXPECT_EQ(answer, "true");
    }
}

TEST(Host, PageWritesLandInTheDocumentsFolder) {
    AppSession app;
    // Ready first: the page's own start-up writes of the same files must not come between.
    pellimo::e2e::start_ready(app, 60);
    // The text mixes Chinese, a symbol and an emoji that takes two UTF-16 units in JavaScript, so
    // both the write and the read have to convert to and from UTF-8 correctly. Its double quotes
    // are fine inside the single-quoted literal that js() makes.
    const std::string text = R"([{"title":"新记事 ✓ 😀","body":"<p>a</p>"}])";
    auto r = app.run(
        "const d = pellimoHost.dirs.documents;"
        "const done = await pellimoHost.writeTextFile('pellimo_data.json', " +
        js(text) +
        ", d);"
        "return [done === undefined, await pellimoHost.readTextFile("
        "'pellimo_data.json', d)];");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.json, R"([true,"[{\"title\":\"新记事 ✓ 😀\",\"body\":\"<p>a</p>\"}]"])");
    // The disk is read without draining the store first, so the write has to be in place by the
    // time its promise resolves.
    EXPECT_EQ(read_file(world().documents / "pellimo_data.json"), text);

    // Many writes started at once, none awaited before the next: the last one stays.
    r = app.run(R"JS(
        const d = pellimoHost.dirs.documents, all = [];
        for (let i = 0; i < 60; i++) {
          all.push(pellimoHost.writeTextFile('pellimo_categories.json', JSON.stringify(['c' + i]), d));
        }
        await Promise.all(all);
        return 'written';)JS");
    ASSERT_TRUE(r.ok) << r.error;
    // The loop runs from 0 to 59, so "c59" is the last value issued. Any other value would mean
    // that the writes were applied out of order or that one was lost.
    EXPECT_EQ(read_file(world().documents / "pellimo_categories.json"), R"(["c59"])");
}

// Tries a read and a write for each bad name or folder, expects both to fail with an Error that
// has a message, and compares the disk before and after.
TEST(Host, RefusesEveryOtherFileAndTouchesNothingElse) {
    AppSession app;
    app.start();
    auto seeded = app.run(
        "await pellimoHost.writeTextFile('pellimo_data.json', '[1]', "
        "pellimoHost.dirs.documents); return 0;");
    ASSERT_TRUE(seeded.ok) << seeded.error;
    // This is the file that '../x' reaches from the Documents folder. Because it exists, a read
    // that followed the path would resolve and a write would change the snapshot.
    std::ofstream(world().home / "x") << "outside";
    // Writes still queued here would otherwise land after the snapshot and look like damage done
    // by the refused calls.
    app.host().store().drain();
    const auto before = disk_state();

    const std::string docs = "pellimoHost.dirs.documents";
    // Both fields are JavaScript expressions pasted in as they stand, so strings bring their own
    // quotes, and 42 and undefined arrive as those values. The first eight cases vary the name,
    // the last four the folder. '../My Documents/pellimo_data.json' leads back to the permitted
    // file, so the name must be judged as written and not by where it points.
    struct {
        std::string name;
        std::string dir;
    } cases[] = {
        {"'../x'", docs},
        {"'/etc/passwd'", docs},
        {"'sub/pellimo_data.json'", docs},
        {"'../My Documents/pellimo_data.json'", docs},
        {"''", docs},
        {"'pellimo_data.json.bak'", docs},
        {"'notes.txt'", docs},
        {"42", docs},
        {"'pellimo_data.json'", "'downloads'"},
        {"'pellimo_data.json'", "'/tmp'"},
        {"'pellimo_data.json'", "''"},
        {"'pellimo_data.json'", "undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.dir);
        // The calls are wrapped in functions so that they start inside the try block. An exception
        // thrown at once and a rejected promise then end up in the same catch.
        auto r = app.run(
            "const out = [];"
            "for (const call of [() => pellimoHost.readTextFile(" +
            c.name + ", " + c.dir + "), () => pellimoHost.writeTextFile(" + c.name +
            ", 'overwritten', " + c.dir +
            ")]) {"
            "  try { await call(); out.push('resolved'); }"
            "  catch (e) { out.push(e instanceof Error && e.message !== '' ?"
            "                      'Error' : 'not an Error'); }"
            "}"
            "return out;");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.json, R"(["Error","Error"])");
    }
    app.host().store().drain();
    EXPECT_EQ(disk_state(), before);
}

TEST(Host, WritesMadeWhileTheWindowClosesAreOnDisk) {
    // The length and letter must match the 'n'.repeat() call in the second case.
    const std::string big(2 * 1024 * 1024, 'n');
    struct {
        const char* what;
        std::string script;  // runs just before the window is closed
        const char* file;
        std::string expected;
    } cases[] = {
        {"a write issued in the same moment as the close",
         "pellimoHost.writeTextFile('pellimo_data.json', '[\"last\"]', "
         "pellimoHost.dirs.documents);",
         "pellimo_data.json", R"(["last"])"},
        {"a large write",
         "pellimoHost.writeTextFile('pellimo_data.json', 'n'.repeat(2 * 1024 * 1024),"
         " pellimoHost.dirs.documents);",
         "pellimo_data.json", big},
        {"a write made by a pagehide handler",
         "addEventListener('pagehide', () => pellimoHost.writeTextFile("
         "'pellimo_categories.json', '[\"pagehide\"]', pellimoHost.dirs.documents));",
         "pellimo_categories.json", R"(["pagehide"])"},
        {"a write made when the page becomes hidden",
         "document.addEventListener('visibilitychange', () => {"
         "  if (document.visibilityState === 'hidden') pellimoHost.writeTextFile("
         "    'pellimo_categories.json', '[\"hidden\"]', pellimoHost.dirs.documents); });",
         "pellimo_categories.json", R"(["hidden"])"},
        {"an edit saved 400 ms late is flushed by the page's own hide handler",
         "let timer = setTimeout(save, 400);"
         "function save() { clearTimeout(timer); pellimoHost.writeTextFile('pellimo_data.json',"
         "  '[\"debounced\"]', pellimoHost.dirs.documents); }"
         "addEventListener('pagehide', save);",
         "pellimo_data.json", R"(["debounced"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one home, and files left by one are there for the next. Expected texts
        // differ from case to case, so a leftover file cannot pass for a write that was lost.
        AppSession app;
        // With 60 s, wait_ready() polls up to 2400 times at 25 ms intervals, and its script may
        // take 70 s before run() gives up.
        pellimo::e2e::start_ready(app, 60);
        // No script awaits its write, and the handlers have not even run when this returns. It is
        // close() that makes the file check valid, since it waits until the host has finished.
        auto r = app.run(c.script + " return 0;");
        ASSERT_TRUE(r.ok) << r.error;
        app.close();
        EXPECT_EQ(read_file(world().documents / c.file), c.expected);
    }
}

TEST(Host, LocalStorageSurvivesARestart) {
    AppSession app;
    app.start();
    auto r = app.run("localStorage.setItem('pellimo_e2e_probe', 'kept'); return location.origin;");
    ASSERT_TRUE(r.ok) << r.error;
    // The old host is destroyed before a new one is built on the same home, so the value has to
    // outlive the first host and its view.
    app.restart();
    r = app.run("return localStorage.getItem('pellimo_e2e_probe');");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.json, R"("kept")");
    EXPECT_TRUE(fs::is_directory(world().data / "pellimo"));
}

TEST(Host, DownloadsLandInTheDownloadFolderWithoutOverwriting) {
    AppSession app;
    app.start();
    fs::create_directories(world().downloads);
    std::ofstream(world().downloads / "note.html") << "already here";
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda, not
    // the test. The click merely starts the download, so the caller has to wait for the file.
    auto download = [&](const std::string& name, const std::string& content) {
        auto r = app.run(
            "const a = document.createElement('a');"
            "a.href = URL.createObjectURL(new Blob([" +
            js(content) +
            "]));"
            "a.download = " +
            js(name) +
            ";"
            "document.body.append(a); a.click(); a.remove(); return 0;");
        ASSERT_TRUE(r.ok) << r.error;
    };
    // The order matters, because each expected name depends on the files already present. The
    // first backup finds its name free, the second gets " (1)" and the third " (2)", placed before
    // the extension. The file note.html was put there above, so its download becomes "note
    // (1).html".
    struct {
        std::string name;
        std::string content;
        std::string lands_as;
    } cases[] = {
        {"Pellimo备份_e2e.json", "first", "Pellimo备份_e2e.json"},
        {"Pellimo备份_e2e.json", "second", "Pellimo备份_e2e (1).json"},
        {"Pellimo备份_e2e.json", "third", "Pellimo备份_e2e (2).json"},
        {"note.html", "<p>note</p>", "note (1).html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lands_as);
        download(c.name, c.content);
        const fs::path target = world().downloads / c.lands_as;
        // Existence alone is not enough, as a file can appear before all of its content has been
        // written.
        EXPECT_TRUE(pellimo::e2e::wait_until([&] {
            return fs::exists(target) && read_file(target) == c.content;
        })) << "missing "
            << target;
    }
    // Checked after all the downloads, so that a later one replacing an earlier file would show.
    EXPECT_EQ(read_file(world().downloads / "Pellimo备份_e2e.json"), "first");
    EXPECT_EQ(read_file(world().downloads / "note.html"), "already here");
    // The page stays where it was.
    auto r = app.run("return location.href;");
    EXPECT_EQ(r.json, "\"" + std::string(kPage) + "\"");
}

TEST(Host, ServesOnlyThePageAndNeverNavigatesAway) {
    AppSession app;
    app.start();
    auto r = app.run("return [document.contentType, document.characterSet, location.origin];");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.json, R"(["text/html","UTF-8","pellimo://app"])");

    WebKitWebView* view = app.host().web_view();
    // Loads the way a dropped file, a typed address or a script would start them.
    const char* targets[] = {
        "file:///etc/hostname",     "https://example.com/", "data:text/html,<p>replaced</p>",
        "pellimo://app/other.html", "about:blank",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        // The mark lives on the window object and is lost when the document is replaced or
        // reloaded, even if the address ends up the same. It is set again for each target, so one
        // failure does not carry over to the next.
        auto marked = app.run("window.__stillHere = true; return 0;");
        ASSERT_TRUE(marked.ok) << marked.error;
        webkit_web_view_load_uri(view, target);
        ASSERT_TRUE(pellimo::e2e::wait_until([&] { return !webkit_web_view_is_loading(view); }));
        // The same target is now tried from inside the page. The 50 ms pause gives a navigation
        // time to take effect before the address and the mark are read.
        auto nav = app.run("location.href = " + js(target) +
                           "; await new Promise((r) => setTimeout(r, 50));"
                           " return [location.href, window.__stillHere === true];");
        ASSERT_TRUE(nav.ok) << nav.error;
        EXPECT_EQ(nav.json, "[\"" + std::string(kPage) + "\",true]");
        EXPECT_STREQ(webkit_web_view_get_uri(view), kPage);
    }
}

TEST(Host, TheNotesFileIsWrittenFromPiecesAsTheListText) {
    // A large note first, so that a whole text handed over on every save would show.
    const std::string picture(200000, 'A');
    std::string stored =
        R"([{"id":"a","name":"甲","title":"甲","content":"<p><img src=\"data:image/png;base64,)" +
        picture +
        R"(\"></p>","updated":1},{"id":"b","name":"乙","title":"乙","content":"","updated":2}])";
    // The file must be in place before the host starts, so that the page finds these two notes
    // when it reads its stores. The folder is made here because the host creates it only at
    // start-up.
    fs::create_directories(world().documents);
    std::ofstream(world().documents / "pellimo_data.json", std::ios::binary) << stored;
    AppSession app;
    pellimo::e2e::start_ready(app);

    // Each step changes the list; after it the file must be the list's text, which is what the
    // page keeps as its local copy.
    const char* steps[] = {
        "document.querySelector('#fileList .file-item[data-id=\"b\"]').click();"
        "const t = document.getElementById('titleInput');"
        "t.value += '改'; t.dispatchEvent(new InputEvent('input', {bubbles: true}));",
        "document.getElementById('newFileBtn').click();",
    };
    // The steps build on each other in one session: the first turns the title 乙 into 乙改, the
    // second adds a note, and the changed title must still be there afterwards.
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        auto r = app.run(std::string(step) + "return 0;");
        ASSERT_TRUE(r.ok) << r.error;
        std::string local;
        // Each round reads the local copy first and then the file. A save falling between the two
        // gives a mismatch and simply leads to another round. A failed local read leaves an empty
        // string, which cannot equal the JSON text of a successful file read, and "null" is
        // excluded so that two absent values do not count as a match.
        ASSERT_TRUE(pellimo::e2e::wait_until([&] {
            auto l = app.run("return localStorage.getItem('pellimo_files_v4');");
            local = l.ok ? l.json : "";
            // The page's copy, as JSON text of the string; compared as the string's JSON.
            auto f = app.run(
                "return await pellimoHost.readTextFile('pellimo_data.json', "
                "pellimoHost.dirs.documents);");
            return f.ok && f.json == local && f.json != "null";
        }));
        EXPECT_NE(local.find("乙改"), std::string::npos);
    }
    const std::string file = read_file(world().documents / "pellimo_data.json");
    // Neither step touches the first note, so its 200000 characters must still be in the file
    // after the saves.
    EXPECT_NE(file.find(picture), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the list itself.
    EXPECT_EQ(file.rfind("[{", 0), 0u);
}

TEST(Host, TheHostsMessagesReachThePage) {
    AppSession app;
    pellimo::e2e::start_ready(app);
    auto r = app.run(R"JS(
        window.__heard = [];
        pellimoHost.addEventListener('storechanged', (e) => window.__heard.push({ ...e.detail }));
        return 0;)JS");
    ASSERT_TRUE(r.ok) << r.error;
    // The second value holds curly quotes, a backslash and a line break, which come through intact
    // only if the text is escaped properly on its way into the page. The listener was registered
    // above, before the message is sent.
    app.host().tell_page("storechanged", {{"name", "pellimo_data.json"}, {"why", "“外部” \\ \n"}});
    std::string heard;
    ASSERT_TRUE(pellimo::e2e::wait_until([&] {
        // Keys are sorted into pairs so that the expected text does not depend on the order in
        // which the host wrote the fields.
        auto h = app.run(
            "return window.__heard.map((d) => Object.keys(d).sort().map((k) => [k, d[k]]));");
        heard = h.ok ? h.json : "";
        return heard != "[]" && !heard.empty();
    }));
    EXPECT_EQ(heard, R"([[["name","pellimo_data.json"],["type","storechanged"],)"
                     R"(["why","“外部” \\ \n"]]])");
}
