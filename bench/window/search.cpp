// A search keystroke at 10,000 notes to the list drawn, and the list scrolled, against a key in a
// plain input.
#include "cases.h"
#include "driver.h"

namespace bench {

void bench_search(const Stores& stores) {
    Session s(stores / "notes10k-10mb.json");
    s.wait_drawn();
    s.wait_list_complete();
    s.js(kAddPlain);
    const Cpu plain = keys_cpu(s, "benchPlain", 8, 60, 100);
    // "note 12", as typed, and back.
    const char* steps[] = {"n",      "no",      "not",    "note", "note ",
                           "note 1", "note 12", "note 1", "note", ""};
    std::vector<double> t;
    for (const char* v : steps) {
        s.js(settle(60));
        const double w0 = s.web_ms();
        s.js(std::string("const el = document.getElementById('searchInput'); el.value = '") + v +
             "'; el.dispatchEvent(new InputEvent('input', {bubbles: true})); return 0;");
        s.js(settle(0));
        t.push_back(s.web_ms() - w0);
    }
    report("[notes10k-10mb.json] search keystroke to the list drawn, web main thread", median(t),
           "plain input key", plain.web);

    // Scrolling the whole list: a step of a wheel turn, and a jump as when the scroll bar is
    // dragged, each to the frame drawn.
    const auto scroll_steps = [&](const char* next) {
        std::vector<double> ts;
        for (int i = 0; i < 12; ++i) {
            s.js(settle(60));
            const double w0 = s.web_ms();
            s.js(std::string("const l = document.getElementById('fileList'); l.scrollTop = ") +
                 next + "; return 0;");
            s.js(settle(0));
            ts.push_back(s.web_ms() - w0);
        }
        return median(ts);
    };
    report("[notes10k-10mb.json] list scrolled by 300 px, web main thread",
           scroll_steps("l.scrollTop + 300"), "plain input key", plain.web);
    report("[notes10k-10mb.json] list scrolled to a far place, web main thread",
           scroll_steps("(l.scrollTop + l.scrollHeight * 0.37) % l.scrollHeight"),
           "plain input key", plain.web);
}

}  // namespace bench
