// Keys at a normal pace, each with the save it causes, on a store against the same on the 2-note
// store (notes2.json) and against a plain field over the same window:
//
// - title keys 250 ms apart: the page's pause before its held save is shorter than that, so every
//   key is saved; a key's figure is all the CPU of the window (the keys and the tail after the
//   last one) over the keys, on the web process's and the host's main threads;
// - body keys 250 ms apart, then the save the page makes once the body has rested (400 ms), timed
//   over the same window as the same keys into a plain editable element;
// - key to the file renamed on disk against its floor measured in the same run: the typing pause
//   plus one write, fsync and rename of the same file's bytes.
#include <cstdio>
#include <map>
#include <optional>

#include "cases.h"
#include "driver.h"

namespace bench {

namespace {

constexpr int kKeys = 12;
constexpr int kGapMs = 250;
constexpr int kTitleTailMs = 1000;
// The body save comes 400 ms after the last key; the tail holds it and what it sets off.
constexpr int kBodyTailMs = 1500;
constexpr int kRounds = 3;
const char* kSmall = "notes2.json";

const char* kAddPlainBody = R"JS(
  const box = document.createElement('div');
  box.id = 'benchPlainBody';
  box.contentEditable = 'true';
  box.style.cssText = 'position:fixed;left:220px;bottom:0;width:200px;height:40px;overflow:auto;z-index:99999;background:#fff';
  box.textContent = 'plain';
  document.body.append(box);
  return 0;
)JS";

// A key into an editable element through the engine's editing command, the caret at its end.
std::string body_key(const char* id) {
    return std::string("const el = document.getElementById('") + id +
           "'); if (document.activeElement !== el) { el.focus(); "
           "getSelection().selectAllChildren(el); getSelection().collapseToEnd(); } "
           "document.execCommand('insertText', false, 'k'); return 0;";
}

// Medians over the rounds of the per-key figures.
struct PerKey {
    std::vector<double> web, host;
    void add(const Cpu& c) {
        web.push_back(c.web / kKeys);
        host.push_back(c.host / kKeys);
    }
    Cpu med() const { return {median(web), median(host)}; }
};

struct Figures {
    Cpu title, title_plain;
    Cpu body, body_plain;
    Cpu body_save, body_plain_tail;  // the window after the last key's slot, not per key
    int saves = 0, keys = 0, body_saves = 0;
    double late = 0;
    double to_disk = 0, floor = 0;
};

Figures measure(const Stores& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    s.wait_list_complete();
    s.js(kAddPlain);
    s.js(kAddPlainBody);
    const NotePick note = first_note_without_pictures(read_file(stores / name));
    if (!open_note(s, note))
        std::printf("[%s] note %d (%s) could not be opened\n", name.c_str(), note.index,
                    note.id.c_str());
    s.js(settle(800));

    const auto title_key = [](int i) {
        return key_into("titleInput", static_cast<char>('a' + i % 26));
    };
    const auto plain_key = [](int i) {
        return key_into("benchPlain", static_cast<char>('a' + i % 26));
    };
    PerKey title, title_plain, body, body_plain;
    std::vector<double> save_web, save_host, tail_web, tail_host;
    Figures f;
    for (int r = 0; r < kRounds; ++r) {
        Paced p = paced_keys(s, plain_key, kKeys, kGapMs, kTitleTailMs);
        title_plain.add({p.keys.web + p.tail.web, p.keys.host + p.tail.host});
        p = paced_keys(s, title_key, kKeys, kGapMs, kTitleTailMs);
        title.add({p.keys.web + p.tail.web, p.keys.host + p.tail.host});
        f.saves += p.renames;
        f.keys += kKeys;
        f.late = std::max(f.late, p.late_ms);
    }
    for (int r = 0; r < kRounds; ++r) {
        Paced p = paced_keys(
            s, [](int) { return body_key("benchPlainBody"); }, kKeys, kGapMs, kBodyTailMs);
        body_plain.add({p.keys.web + p.tail.web, p.keys.host + p.tail.host});
        tail_web.push_back(p.tail.web);
        tail_host.push_back(p.tail.host);
        p = paced_keys(
            s, [](int) { return body_key("contentEditor"); }, kKeys, kGapMs, kBodyTailMs);
        body.add({p.keys.web + p.tail.web, p.keys.host + p.tail.host});
        f.body_saves += p.renames;
        save_web.push_back(p.tail.web);
        save_host.push_back(p.tail.host);
    }
    f.title = title.med();
    f.title_plain = title_plain.med();
    f.body = body.med();
    f.body_plain = body_plain.med();
    f.body_save = {median(save_web), median(save_host)};
    f.body_plain_tail = {median(tail_web), median(tail_host)};

    f.to_disk = key_to_disk(s, 5);
    f.floor = typing_pause_ms() + write_fsync_rename(read_file(g_documents / "pellimo_data.json"));
    return f;
}

// The 2-note figures, measured once per run and shared by every store set against them.
const Figures& small_figures(const Stores& stores) {
    static std::optional<Figures> small;
    if (!small)
        small = measure(stores, kSmall);
    return *small;
}

}  // namespace

void bench_pace(const Stores& stores, const std::string& name) {
    const bool is_small = name == kSmall;
    const Figures* small = is_small ? nullptr : &small_figures(stores);
    const Figures f = is_small ? small_figures(stores) : measure(stores, name);
    const std::string tag = "[" + name + "] ";
    const std::string same = std::string("the same on ") + kSmall;
    const std::pair<const char*, double Cpu::*> threads[] = {{"web main thread", &Cpu::web},
                                                             {"host main thread", &Cpu::host}};
    for (const auto& [thread, field] : threads) {
        const std::string what =
            tag + "title key with its save, keys 250 ms apart, " + thread + ", per key";
        if (small)
            report(what, f.title.*field, same, small->title.*field);
        report(what, f.title.*field, "plain input key over the same window", f.title_plain.*field);
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "%stitle keys whose save reached the disk: %d writes for %d keys (a key sent at "
                  "most %.0f ms late)\n",
                  tag.c_str(), f.saves, f.keys, f.late);
    std::fputs(line, stdout);
    std::printf("%sbody bursts whose save reached the disk: %d writes for %d bursts\n", tag.c_str(),
                f.body_saves, kRounds);
    for (const auto& [thread, field] : threads) {
        const std::string what =
            tag + "body keys 250 ms apart with the save after the pause, " + thread + ", per key";
        if (small)
            report(what, f.body.*field, same, small->body.*field);
        report(what, f.body.*field, "plain editable element over the same window",
               f.body_plain.*field);
    }
    for (const auto& [thread, field] : threads) {
        const std::string what = tag + "body save after the pause (the " +
                                 std::to_string(kBodyTailMs) + " ms after the last key's slot), " +
                                 thread;
        if (small)
            report(what, f.body_save.*field, same, small->body_save.*field);
        report(what, f.body_save.*field, "the same window after a plain element's keys",
               f.body_plain_tail.*field);
    }
    report(tag + "title key to the file renamed on disk (wall)", f.to_disk,
           "the typing pause + write+fsync+rename of the same bytes", f.floor,
           "pause " + std::to_string(static_cast<int>(typing_pause_ms())) + " ms");
    if (small)
        report(tag + "title key to the file renamed on disk (wall)", f.to_disk, same,
               small->to_disk);
}

}  // namespace bench
