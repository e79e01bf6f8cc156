// Formatting commands in WebKitGTK itself: the engine's editing commands differ between
// engines, so the markup each panel command stores is checked here in the product's engine.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness.h"

using pellimo::e2e::AppSession;

namespace {

// Opens a new note whose body is `html`, selects the text `word` inside it (as a mouse drag
// would, ending with the mouseup that records the selection) and runs `action`. Returns the
// stored content of the note.
std::string format_and_store(AppSession& app, const std::string& html, const std::string& word,
                             const std::string& action) {
    // The fixtures hold no quotes or backslashes, so single quotes make them literals.
    auto r = app.run("const html = '" + html + "', word = '" + word + "';" + R"JS(
      document.getElementById('newFileBtn').click();
      const body = document.getElementById('contentEditor');
      body.focus();
      body.innerHTML = html;
      body.dispatchEvent(new InputEvent('input', { bubbles: true }));
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes(word)) {}
      const range = document.createRange();
      const at = node.data.indexOf(word);
      range.setStart(node, at);
      range.setEnd(node, at + word.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      const click = (el) => {
        el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
        el.click();
      };
      )JS" + action + R"JS(
      await new Promise((r) => setTimeout(r, 50));
      const id = JSON.parse(localStorage.getItem('pellimo_files_v4'))[0].id;
      const stored = JSON.parse(await pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents));
      return stored.find((n) => n.id === id).content;
    )JS");
    EXPECT_TRUE(r.ok) << r.error;
    return r.json;
}

}  // namespace

TEST(Format, PanelCommandsStoreTheExpectedMarkupInWebKit) {
    struct Case {
        const char* name;
        const char* html;
        const char* word;
        const char* action;
        const char* expect;  // a regular expression over the stored content, as JSON text
    } cases[] = {
        {"font family as an inline style", "<p>hello world</p>", "world",
         "click(document.getElementById('fontToolBtn'));"
         "click([...document.querySelectorAll('#fontList .font-item')].find((e) => "
         "e.textContent.includes('宋体')));",
         R"(<span style=\\"font-family: [^"]*SimSun[^"]*\\">world</span>)"},
        {"colour as an inline style", "<p>hello world</p>", "world",
         "click(document.getElementById('fontToolBtn'));"
         "click(document.querySelectorAll('#colorList .color-item')[3]);",
         R"(<span style=\\"color: rgb\(\d+, \d+, \d+\);\\">world</span>)"},
        {"centred line", "<p>hello world</p>", "world",
         "click(document.getElementById('paragraphToolBtn'));"
         "click(document.querySelector('[data-align=center]'));",
         R"(text-align: center;[^>]*>hello world)"},
        {"bulleted list replaces its paragraph", "<p>abc</p><p>def</p>", "abc",
         "click(document.getElementById('paragraphToolBtn'));"
         "click(document.querySelector('[data-cmd=insertUnorderedList]'));",
         R"(^"<ul><li>abc(<br>)?</li></ul><p>def</p>"$)"},
        {"numbered list", "<p>abc</p><p>def</p>", "abc",
         "click(document.getElementById('paragraphToolBtn'));"
         "click(document.querySelector('[data-cmd=insertOrderedList]'));",
         R"(^"<ol><li>abc(<br>)?</li></ol><p>def</p>"$)"},
        {"heading styles the block and keeps its element", "<p>abc</p><p>def</p>", "abc",
         "click(document.getElementById('paragraphToolBtn'));"
         "click(document.querySelector('[data-format=h1]'));",
         R"(^"<p style=\\"[^"]*font-weight: bold;[^"]*\\">abc</p><p>def</p>"$)"},
    };
    AppSession app;
    ASSERT_NO_FATAL_FAILURE(pellimo::e2e::start_ready(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = format_and_store(app, c.html, c.word, c.action);
        EXPECT_TRUE(std::regex_search(stored, std::regex(c.expect))) << stored;
        EXPECT_EQ(stored.find("tap-highlight"), std::string::npos) << stored;
        EXPECT_EQ(stored.find("search-hit"), std::string::npos) << stored;
    }
}
