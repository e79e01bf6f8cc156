// Small helpers shared by the StoreFiles tests: a temporary folder, whole-file reads and writes,
// and blocking forms of the store's asynchronous calls.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "core/store_files.h"
#include "temp_dir.h"

namespace pellimo::test {

namespace fs = std::filesystem;

// Gives the store's tests blocking calls and direct access to the files beside it. Each `_now`
// helper passes the store a callback that fulfils a promise, then waits on its future. The
// callback therefore has to run exactly once: a second `set_value` throws, and one that never
// comes leaves the test waiting with no time limit.
inline const std::string kDocs(kDocumentsSelector);
inline const std::string kData(kDataFile);
inline const std::string kCategories(kCategoriesFile);

// Binary mode keeps line ends as they are on Windows. A file that cannot be opened gives "", the
// same as an empty one.
inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The folder must exist already, since a failed open is not reported.
inline void spit(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The names directly inside `dir`, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline ReadResult read_now(StoreFiles& store, const std::string& name,
                           const std::string& dir = kDocs) {
    // The promise keeps the result until `get()`, so a callback that runs before `read` returns
    // works too.
    std::promise<ReadResult> p;
    store.read(name, dir, [&](ReadResult r) { p.set_value(std::move(r)); });
    return p.get_future().get();
}

inline WriteResult write_now(StoreFiles& store, const std::string& name, const std::string& text,
                             const std::string& dir = kDocs) {
    std::promise<WriteResult> p;
    store.write(name, text, dir, [&](WriteResult r) { p.set_value(std::move(r)); });
    return p.get_future().get();
}

inline WriteResult write_notes_now(StoreFiles& store, NotesPatch patch, const std::string& texts,
                                   const std::string& name = kData,
                                   const std::string& dir = kDocs) {
    std::promise<WriteResult> p;
    store.write_notes(name, std::move(patch), make_write_text(texts), dir,
                      [&](WriteResult r) { p.set_value(std::move(r)); });
    return p.get_future().get();
}

inline KeepAsideResult keep_aside_now(StoreFiles& store, const std::string& name,
                                      const std::string& dir = kDocs) {
    std::promise<KeepAsideResult> p;
    store.keep_aside(name, dir, [&](KeepAsideResult r) { p.set_value(std::move(r)); });
    return p.get_future().get();
}

}  // namespace pellimo::test
