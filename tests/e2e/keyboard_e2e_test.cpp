// Undo and the keyboard in the real window: every key here is a real key press through the X
// server, so WebKitGTK's own key handling (which binds no undo keys) is what the page meets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "input.h"

namespace fs = std::filesystem;
using pellimo::e2e::AppSession;
using pellimo::e2e::press;
using pellimo::e2e::start_ready;
using pellimo::e2e::type_text;
using pellimo::e2e::wait_until;
using pellimo::e2e::world;

namespace {

// The stored content of the open note, as the Documents file holds it.
constexpr const char* kStoredOpen = R"JS(
  const title = document.getElementById('titleInput').value;
  const notes = JSON.parse(await pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents));
  const open = document.querySelector('#fileList .file-item.active');
  const note = notes.find((n) => n.id === open?.dataset.id);
  return note ? note.content.replace(/\u200b/g, '') : null;
)JS";

// Runs a script and returns its JSON value, failing the test on an error.
std::string js(AppSession& app, const std::string& body) {
    auto r = app.run(body);
    EXPECT_TRUE(r.ok) << r.error;
    return r.json;
}

// Waits until the script's JSON value is `want`; returns the last value seen.
std::string wait_for(AppSession& app, const std::string& body, const std::string& want) {
    std::string last;
    wait_until(
        [&] {
            last = js(app, body);
            return last == want;
        },
        10);
    return last;
}

// Focuses an element of the page, as a click on it would.
void focus(AppSession& app, const std::string& selector) {
    js(app, "document.querySelector('" + selector + "').focus(); return 1;");
}

// Runs a panel command the way a pointer does: the press keeps the body's selection, then the
// click.
void panel_click(AppSession& app, const std::string& selector) {
    js(app, "const el = document.querySelector('" + selector +
                "'); el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: "
                "true })); el.click(); return 1;");
}

void write_notes(const std::string& json) {
    fs::create_directories(world().documents);
    std::ofstream(world().documents / "pellimo_data.json") << json;
    std::ofstream(world().documents / "pellimo_categories.json") << "[]";
}

}  // namespace

TEST(Keyboard, UndoAndRedoKeysAfterTypingAndAfterAFormattingCommand) {
    write_notes(
        R"([{"id":"f_1_a","name":"Alpha","title":"Alpha","content":"<p>start</p>","updated":1,"category":""}])");
    AppSession app;
    start_ready(app);
    // The note from the list by keys, the caret to the end of its text, then real typing.
    press("ctrl+k");
    press("Down");
    press("Return");
    ASSERT_EQ(
        wait_for(app, "return !!document.querySelector('#fileList .file-item.active');", "true"),
        "true");
    focus(app, "#contentEditor");
    press("ctrl+End");
    type_text(" more");
    EXPECT_EQ(wait_for(app, kStoredOpen, R"("<p>start more</p>")"), R"("<p>start more</p>")");

    press("ctrl+z");
    EXPECT_EQ(wait_for(app, kStoredOpen, R"("<p>start</p>")"), R"("<p>start</p>")")
        << "Ctrl+Z undoes the typing and the undo is saved";
    press("ctrl+shift+z");
    EXPECT_EQ(wait_for(app, kStoredOpen, R"("<p>start more</p>")"), R"("<p>start more</p>")")
        << "Ctrl+Shift+Z redoes it";

    // One formatting command from the paragraph panel, then Ctrl+Z and Ctrl+Y.
    panel_click(app, "#paragraphToolBtn");
    panel_click(app, "#paragraphPanel [data-align=center]");
    const std::string centred = wait_for(
        app, "return document.querySelector('#contentEditor').innerHTML.includes('center');",
        "true");
    ASSERT_EQ(centred, "true");
    press("ctrl+z");
    EXPECT_EQ(wait_for(app, kStoredOpen, R"("<p>start more</p>")"), R"("<p>start more</p>")")
        << "Ctrl+Z undoes the alignment";
    press("ctrl+y");
    EXPECT_EQ(
        wait_for(app,
                 "return document.querySelector('#contentEditor').innerHTML.includes('center');",
                 "true"),
        "true")
        << "Ctrl+Y redoes it";

    // The title field: typing, then Ctrl+Z in it.
    focus(app, "#titleInput");
    press("End");
    type_text("X");
    EXPECT_EQ(wait_for(app, "return document.getElementById('titleInput').value;", R"("AlphaX")"),
              R"("AlphaX")");
    press("ctrl+z");
    EXPECT_EQ(wait_for(app, "return document.getElementById('titleInput').value;", R"("Alpha")"),
              R"("Alpha")")
        << "Ctrl+Z in the title undoes its typing";
}

TEST(Keyboard, AShortPieceOfWorkWithKeysOnly) {
    write_notes(
        R"([{"id":"f_1_a","name":"Alpha","title":"Alpha","content":"<p>the alpha word</p>","updated":1,"category":""},)"
        R"({"id":"f_1_b","name":"Beta","title":"Beta","content":"<p>beta</p>","updated":1,"category":""}])");
    AppSession app;
    start_ready(app);
    // From here on only keys.
    // A new note: its title takes the typing, Enter moves on to the body.
    press("ctrl+n");
    type_text("Plan");
    press("Return");
    type_text("buy milk");
    EXPECT_EQ(wait_for(app, kStoredOpen, R"("buy milk")"), R"("buy milk")");
    EXPECT_EQ(js(app,
                 "return [...document.querySelectorAll('#fileList .file-name')].map((e) => "
                 "e.textContent);"),
              R"(["Plan","Alpha","Beta"])");

    // Another note from the list: the search box, Down into the list, Down to Alpha, Enter.
    press("ctrl+k");
    press("Down");
    press("Down");
    press("Return");
    EXPECT_EQ(wait_for(app, "return document.getElementById('titleInput').value;", R"("Alpha")"),
              R"("Alpha")");

    // Find a word.
    press("ctrl+f");
    type_text("word");
    EXPECT_EQ(
        wait_for(app, "return document.getElementById('searchCount').textContent;", R"("1/1")"),
        R"("1/1")");
    press("Escape");
    EXPECT_EQ(wait_for(app, "return document.querySelectorAll('#contentEditor mark').length;", "0"),
              "0");

    // Trash the note Beta: back to the list, End, Delete.
    press("ctrl+k");
    press("Down");
    press("End");
    press("Delete");
    EXPECT_EQ(wait_for(app,
                       "return [...document.querySelectorAll('#fileList .file-name')].map((e) => "
                       "e.textContent);",
                       R"(["Plan","Alpha"])"),
              R"(["Plan","Alpha"])");

    // Ctrl+W closes the window through the normal closing path: everything is on disk.
    press("ctrl+w");
    ASSERT_TRUE(wait_until([&] { return app.host().finished(); }, 10))
        << "Ctrl+W closed the window";
    const std::string data = pellimo::e2e::read_file(world().documents / "pellimo_data.json");
    EXPECT_NE(data.find("buy milk"), std::string::npos);
    EXPECT_NE(data.find("\"trashed\":true"), std::string::npos);
}
