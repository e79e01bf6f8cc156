// Opening one of two notes with 10 pictures each, alternately, against the same markup put into
// a plain element the same way.
#include "cases.h"
#include "driver.h"

namespace bench {

// Both phases take six samples of the web main thread's CPU time, not elapsed time, and the
// medians are compared.
void bench_switch(const Stores& stores) {
    Session s(stores / "notes1k-10mb.json");
    s.wait_drawn();
    open_row(s, 2);
    s.js(settle(500));
    std::vector<double> sw, plain;
    for (int i = 0; i < 6; ++i) {
        s.js(settle(200));
        const double w0 = s.web_ms();
        // Row 2 is already open, so i = 0 opens row 1 and i = 1 row 2: every click changes the
        // note.
        open_row(s, 1 + i % 2);
        s.js(settle(200));
        sw.push_back(s.web_ms() - w0);
    }
    // Loaded only after the switch samples, so parsing the store cannot add to them; the script
    // below reads it as window.__benchStore.
    load_store_copy(s);
    s.js(R"JS(
      const box = document.createElement('div');
      box.id = 'benchBox';
      box.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:600px;overflow:auto;z-index:99998;background:#fff';
      document.body.append(box);
      const store = JSON.parse(window.__benchStore);
      window.__benchBodies = [store[0].content, store[1].content];
      return 0;
    )JS");
    drop_store_copy(s);
    for (int i = 0; i < 6; ++i) {
        s.js(settle(200));
        const double w0 = s.web_ms();
        s.js("document.getElementById('benchBox').innerHTML = window.__benchBodies[" +
             std::to_string(i % 2) + "]; return 0;");
        // Settling before the second reading counts the work that follows the assignment, as in
        // the first loop.
        s.js(settle(200));
        plain.push_back(s.web_ms() - w0);
    }
    report("[notes1k-10mb.json] switching between two notes with 10 pictures, web main thread",
           median(sw), "same markup into a plain element", median(plain));
}

}  // namespace bench
