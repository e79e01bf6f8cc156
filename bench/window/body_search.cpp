// Searching inside bodies: "重点" is in every body and no name; "重点x" misses, so every body is
// scanned. At 100 notes and at 10,000 with 50 MB of pictures; and the web main thread's work
// after the list is first drawn until quiet (the bodies' plain texts are made then) against its
// start-up to that drawing.
#include "cases.h"
#include "driver.h"

namespace bench {

void bench_body_search(const Stores& stores) {
    const char* steps[] = {"重", "重点", "重点x", "重点", "重", ""};
    double at100 = 0;
    for (const char* name : {"notes100.json", "notes10k-50mb.json"}) {
        Session s(stores / name);
        s.wait_drawn();
        const double start = s.web_ms();
        s.js(settle(1500));
        const double after = s.web_ms() - start;
        s.wait_list_complete();
        s.js(kAddPlain);
        const Cpu plain = keys_cpu(s, "benchPlain", 8, 60, 100);
        std::vector<double> t;
        for (const char* v : steps) {
            s.js(settle(60));
            const double w0 = s.web_ms();
            s.js(std::string("const el = document.getElementById('searchInput'); el.value = '") +
                 v + "'; el.dispatchEvent(new InputEvent('input', {bubbles: true})); return 0;");
            s.js(settle(0));
            t.push_back(s.web_ms() - w0);
        }
        const std::string tag = std::string("[") + name + "] ";
        report(tag + "body search keystroke to the list drawn, web main thread", median(t),
               "plain input key", plain.web);
        if (std::string(name) == "notes100.json") {
            at100 = median(t);
            continue;
        }
        report(tag + "body search keystroke vs the same at 100 notes", median(t), "notes100.json",
               at100);
        report(tag + "web main thread after the list is drawn until quiet (plain texts made)",
               after, "start-up to the list drawn, web main thread", start);
    }
}

}  // namespace bench
