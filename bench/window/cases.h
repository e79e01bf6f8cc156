// The cases of the window benchmark, one file each (see bench/README.md for what each measures).
// Each takes the folder of the generated stores (bench/stores.mjs) and prints its figures, each
// next to an anchor of the same run.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

using Stores = std::filesystem::path;

// typing.cpp: title and body keys in bursts, key to disk, against their first anchors.
void bench_typing(const Stores& stores, const std::string& name);
// pace.cpp: title keys 250 ms apart, each with its save; body keys with the save after the pause;
// key to disk against its floor; each against the 2-note store and a plain field.
void bench_pace(const Stores& stores, const std::string& name);
// switch.cpp: opening one of two notes with 10 pictures.
void bench_switch(const Stores& stores);
// search.cpp: a search key at 10,000 notes; the list scrolled, against a plain key.
void bench_search(const Stores& stores);
// body_search.cpp: a search keystroke that only bodies match, at 100 and 10,000 notes.
void bench_body_search(const Stores& stores);
// scroll.cpp: the list scrolled against a plain list of the same rows scrolled the same way.
void bench_scroll(const Stores& stores, const std::string& name);
// memory.cpp: the idle web process above a bare window, over the store file's bytes.
void bench_memory(const Stores& stores, const std::string& name);
// import.cpp: picked files imported, against reading the same files in the page.
void bench_import(const Stores& stores, const std::string& what);
// startup.cpp: start-up against a bare window and against reading and parsing the store.
void bench_startup(const Stores& stores, const std::string& name);
// close.cpp: closing right after an edit keeps the edit.
void bench_close(const Stores& stores, const std::string& name);

}  // namespace bench
