// Picked files imported, against reading the same files inside the page. The window's file
// chooser is answered with the files (as when the user picks them), both for the import button
// and for a plain file input the benchmark adds, whose page reads every picked file as text and
// parses the JSON ones once. Wall time from the click to the import's closing message (to the
// last file parsed for the anchor), and CPU of both main threads until the page has rested 1 s
// after that. On a fresh window each round, 1,000 notes / 10 MB open, as the import saves the
// whole store.
#include <algorithm>
#include <cstdio>

#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

const char* kAddPlainPicker = R"JS(
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.id = 'benchFile';
  input.style.cssText = 'position:fixed;left:0;bottom:0;z-index:99999';
  document.body.append(input);
  input.addEventListener('change', async () => {
    let parsed = 0;
    for (const file of Array.from(input.files ?? [])) {
      const text = await new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result ?? ''));
        reader.onerror = () => reject(reader.error);
        reader.readAsText(file, 'utf-8');
      });
      if (/\.json$/i.test(file.name)) JSON.parse(text);
      parsed++;
    }
    window.__benchRead = parsed;
  });
  return 0;
)JS";

struct Picked {
    std::vector<std::string> paths;
    int asked = 0;
};

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* picked = static_cast<Picked*>(data);
    std::vector<const char*> argv;
    for (const auto& p : picked->paths)
        argv.push_back(p.c_str());
    argv.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, argv.data());
    ++picked->asked;
    return TRUE;
}

struct Cost {
    double wall = 0;
    Cpu cpu;
};

Cost measure_click(Session& s, const char* click, const char* done) {
    s.js(settle(500));
    const double w0 = s.web_ms(), h0 = Session::host_ms();
    const auto t0 = Clock::now();
    s.js(click);
    wait_until(
        [&] {
            auto r = s.js(done);
            return r.ok && r.json == "true";
        },
        300);
    Cost c;
    c.wall = ms_since(t0);
    s.js(settle(1000));
    c.cpu = {s.web_ms() - w0, Session::host_ms() - h0};
    return c;
}

}  // namespace

void bench_import(const Stores& stores, const std::string& what) {
    Picked picked;
    std::string label;
    if (what == "backup") {
        picked.paths.push_back((stores / "backup1k.json").string());
        label = "[backup1k.json] import of a 1,000-note backup";
    } else {
        for (const auto& e : fs::directory_iterator(stores / what))
            picked.paths.push_back(e.path().string());
        std::sort(picked.paths.begin(), picked.paths.end());
        label = "[" + what + "/] import of " + std::to_string(picked.paths.size()) + " text files";
    }
    std::vector<double> wall, web, host, a_wall, a_web, a_host;
    for (int round = 0; round < 3; ++round) {
        Session s(stores / "notes1k-10mb.json");
        s.wait_drawn();
        s.wait_list_complete();
        const gulong handler =
            g_signal_connect(s.view(), "run-file-chooser", G_CALLBACK(on_file_chooser), &picked);
        s.js(kAddPlainPicker);
        const Cost anchor =
            measure_click(s, "document.getElementById('benchFile').click(); return 0;",
                          "return window.__benchRead !== undefined;");
        const Cost import = measure_click(
            s, "document.getElementById('importBtn').click(); return 0;",
            "return /成功导入/.test(document.getElementById('toast')?.textContent ?? '');");
        g_signal_handler_disconnect(s.view(), handler);
        a_wall.push_back(anchor.wall);
        a_web.push_back(anchor.cpu.web);
        a_host.push_back(anchor.cpu.host);
        wall.push_back(import.wall);
        web.push_back(import.cpu.web);
        host.push_back(import.cpu.host);
    }
    if (picked.asked != 6)
        std::printf("%s: the file chooser was asked %d times for 6 picks\n", label.c_str(),
                    picked.asked);
    const std::string anchor = "reading the same files in the page";
    report(label + ", to the message (wall)", median(wall), anchor, median(a_wall));
    report(label + ", web main thread", median(web), anchor, median(a_web));
    report(label + ", host main thread", median(host), anchor, median(a_host));
}

}  // namespace bench
