// Start-up to the list drawn, against two anchors of the same run: a bare WebKitGTK window
// showing a line of text, and a bare window whose page reads the same store file through the
// host's pellimoHost.readTextFile, parses it once and then shows a line: the floor any page pays
// for reading its store here.
#include <memory>
#include <utility>

#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

// Reads the store through pellimoHost, parses it once, then shows the line.
const char* kReadingPage = R"HTML(<!doctype html><body><script>
  pellimoHost.readTextFile('pellimo_data.json', pellimoHost.dirs.documents).then((text) => {
    const notes = JSON.parse(text);
    const p = document.createElement('p');
    p.textContent = 'Pellimo ' + notes.length;
    document.body.append(p);
  });
</script></body>)HTML";

}  // namespace

void bench_startup(const Stores& stores, const std::string& name) {
    std::vector<StartCost> app, bare, reading;
    for (int round = 0; round < 3; ++round) {
        {
            std::unique_ptr<BareWindow> w;
            bare.push_back(
                measure_start([&] { w = std::make_unique<BareWindow>(kBarePage, false); },
                              [&] { return w->shows_line(); }));
        }
        spin_for(300);
        {
            fs::copy_file(stores / name, g_documents / "pellimo_data.json",
                          fs::copy_options::overwrite_existing);
            std::unique_ptr<BareWindow> w;
            reading.push_back(
                measure_start([&] { w = std::make_unique<BareWindow>(kReadingPage, true); },
                              [&] { return w->shows_line(); }));
        }
        spin_for(300);
        {
            std::unique_ptr<Session> s;
            StartCost c = measure_start(
                [&] { s = std::make_unique<Session>(stores / name); },
                [&] {
                    auto r = s->js(
                        "return document.getElementById('app')?.dataset.ready === "
                        "'true' && !!document.querySelector('#fileList .file-item');");
                    return r.ok && r.json == "true";
                });
            app.push_back(c);
        }
        spin_for(300);
    }
    auto med = [](const std::vector<StartCost>& v, double StartCost::*field) {
        std::vector<double> x;
        for (const auto& c : v)
            x.push_back(c.*field);
        return median(x);
    };
    const std::string tag = "[" + name + "] start-up to the list drawn";
    const std::pair<const char*, double StartCost::*> fields[] = {
        {"wall", &StartCost::wall},
        {"CPU, all processes", &StartCost::cpu},
        {"web process main thread", &StartCost::web_main},
        {"host main thread", &StartCost::host_main},
    };
    for (const auto& [what, field] : fields) {
        report(tag + " (" + what + ")", med(app, field), "a bare WebKitGTK window",
               med(bare, field));
        report(tag + " (" + what + ")", med(app, field),
               "a bare window reading + parsing the store", med(reading, field));
    }
}

}  // namespace bench
