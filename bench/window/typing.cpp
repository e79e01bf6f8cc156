// Title and body keys typed in bursts (80 ms and 50 ms apart), key to disk, and their first
// anchors: a plain key, one stringify of the store, a copy of its bytes, the write of the same
// bytes, and the store text's round trip to the host.
#include <cstdio>
#include <cstdlib>

#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

// The store text posted to the host's message handler with an operation the host refuses, and
// the refusal awaited, ms (median of 3): the engine's copy of the text to the host process and
// its conversion there into a value the handler can read. Negative when the host has no such
// handler.
double text_round_trip_ms(Session& s) {
    auto r = s.js(R"JS(
      const handler = window.webkit?.messageHandlers?.pellimoHost;
      if (!handler) return -1;
      const text = window.__benchStore;
      const t = [];
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        await handler.postMessage({ op: 'none', text }).catch(() => 0);
        t.push(performance.now() - t0);
      }
      return t.sort((a, b) => a - b)[1];
    )JS");
    return r.ok ? std::atof(r.json.c_str()) : -1;
}

// One pellimoHost.writeTextFile of the store's text as it stands, the way a whole-text save
// hands the text over: CPU of both main threads, median of 3. Negative when the host offers no
// writeTextFile.
Cpu handoff_cpu(Session& s) {
    auto has = s.js("return typeof pellimoHost.writeTextFile === 'function';");
    if (!has.ok || has.json != "true")
        return {-1, -1};
    std::vector<double> w, h;
    for (int i = 0; i < 3; ++i) {
        s.js(settle(300));
        const double w0 = s.web_ms(), h0 = Session::host_ms();
        s.js(
            "pellimoHost.writeTextFile('pellimo_data.json', window.__benchStore, "
            "pellimoHost.dirs.documents); return 0;");
        s.js(settle(300));
        w.push_back(s.web_ms() - w0);
        h.push_back(Session::host_ms() - h0);
    }
    return {median(w), median(h)};
}

}  // namespace

void bench_typing(const Stores& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    const double complete = s.wait_list_complete();
    std::printf("[%s] the whole list placed %.0f ms after the host was created\n", name.c_str(),
                complete);
    s.js(kAddPlain);
    open_row(s, 3);
    s.js(settle(800));
    const std::string bytes = read_file(stores / name);
    const Cpu plain = keys_cpu(s, "benchPlain", 10, 80, 500);
    const Cpu title = keys_cpu(s, "titleInput", 10, 80, 1200);
    const double to_disk = key_to_disk(s, 5);

    // The body: a burst of keys through the editing command, then the save after the last one.
    s.js("document.getElementById('contentEditor').focus(); return 0;");
    s.js(settle(800));
    const double w0 = s.web_ms(), h0 = Session::host_ms();
    for (int i = 0; i < 10; ++i) {
        s.js("document.execCommand('insertText', false, 'k'); return 0;");
        s.js(settle(50));
    }
    const double wk = s.web_ms(), hk = Session::host_ms();
    s.js(settle(1200));
    const double ws = s.web_ms() - wk, hs = Session::host_ms() - hk;

    // The anchors that need the store's text in the page come last: parsing and stringifying it
    // leaves hundreds of MB of garbage whose collection would otherwise land in the figures.
    load_store_copy(s);
    const double json = stringify_ms(s);
    // What any whole-text save of this store pays on its way to the disk through the host's
    // channel: the store text posted to the host's message handler (the engine copies it across
    // processes) and the host's answer back; the host refuses the message at once, so it
    // converts and writes nothing. With the typing pause, one stringify and the write, this is
    // the floor of a whole-text key-to-disk here.
    const double channel = text_round_trip_ms(s);
    const Cpu hand = handoff_cpu(s);
    drop_store_copy(s);
    const double written = write_fsync_rename(bytes);

    const std::string tag = "[" + name + "] ";
    report(tag + "title keystroke, web main thread", title.web, "plain input key", plain.web);
    report(tag + "title keystroke, web main thread", title.web, "one JSON.stringify", json);
    report(tag + "title keystroke, host main thread", title.host, "plain input key", plain.host);
    report(tag + "title keystroke, host main thread", title.host, "a copy of the bytes",
           copy_ms(bytes));
    report(tag + "title key to the file renamed on disk", to_disk,
           "write+fsync+rename of the same bytes", written);
    if (channel >= 0)
        report(
            tag + "title key to the file renamed on disk", to_disk,
            "pause + one JSON.stringify + the text's round trip to the host + write+fsync+rename",
            typing_pause_ms() + json + channel + written,
            "round trip " + std::to_string(static_cast<int>(channel)) + " ms");
    report(tag + "body keystroke, web main thread", (wk - w0) / 10, "plain input key", plain.web);
    report(tag + "body save after the last key, web main thread", ws, "one JSON.stringify", json);
    if (hand.web >= 0) {
        report(tag + "body save after the last key, web main thread", ws,
               "writeTextFile of the same text alone", hand.web);
        report(tag + "body save after the last key, host main thread", hs,
               "writeTextFile of the same text alone", hand.host);
    }
    report(tag + "body save after the last key, host main thread", hs, "plain input key",
           plain.host, "host " + std::to_string(static_cast<int>(hk - h0)) + " ms over the keys");
}

}  // namespace bench
