// The note list scrolled against a plain list of the same rows scrolled the same way: beside the
// window's list, a box of the list's size and class holding a row for every listed note, built as
// the list builds its rows (the same classes, marks and names) but all of them in the document
// and with no script; both scrolled by the same steps, a wheel turn (300 px) and a jump as when
// the scroll bar is dragged, each to the frame drawn, the two lists taking turns.
#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

// Builds #benchList from the store's notes (the bench's copy) and a row of the list as a pattern.
const char* kAddPlainList = R"JS(
  const list = document.getElementById('fileList');
  const pattern = list.querySelector('.file-item:not(.active)') ?? list.querySelector('.file-item');
  const box = document.createElement('div');
  box.id = 'benchList';
  box.className = list.className;
  const r = list.getBoundingClientRect();
  box.style.cssText = `position:fixed;left:${r.right + 20}px;top:${r.top}px;width:${r.width}px;height:${r.height}px;z-index:99998;background:#fff`;
  const notes = JSON.parse(window.__benchStore).filter((f) => !f.trashed);
  const rows = document.createDocumentFragment();
  for (const f of notes) {
    const row = pattern.cloneNode(true);
    row.removeAttribute('data-id');
    row.className = 'file-item';
    const name = row.querySelector('.file-name');
    name.textContent = f.title || f.name || '';
    name.title = name.textContent;
    rows.append(row);
  }
  box.append(rows);
  document.body.append(box);
  return [list.scrollHeight, box.scrollHeight];
)JS";

}  // namespace

void bench_scroll(const Stores& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    s.wait_list_complete();
    load_store_copy(s);
    auto sizes = s.js(kAddPlainList);
    drop_store_copy(s);
    s.js(settle(500));
    const auto step = [&](const char* id, const std::string& next) {
        s.js(settle(60));
        const double w0 = s.web_ms();
        s.js(std::string("const l = document.getElementById('") + id + "'); l.scrollTop = " + next +
             "; return 0;");
        s.js(settle(0));
        return s.web_ms() - w0;
    };
    const auto both = [&](const std::string& next, const char* what) {
        std::vector<double> list, plain;
        for (int i = 0; i < 12; ++i) {
            list.push_back(step("fileList", next));
            plain.push_back(step("benchList", next));
        }
        report("[" + name + "] list " + what + ", web main thread", median(list),
               "a plain list of the same rows scrolled the same way", median(plain),
               "scroll heights " + sizes.json);
    };
    both("l.scrollTop + 300", "scrolled by 300 px");
    both("(l.scrollTop + l.scrollHeight * 0.37) % l.scrollHeight", "scrolled to a far place");
}

}  // namespace bench
