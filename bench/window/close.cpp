// Closing right after an edit: the edit must be in the file afterwards.
#include <cstdio>

#include "cases.h"
#include "driver.h"

namespace bench {

void bench_close(const Stores& stores, const std::string& name) {
    Session s(stores / name);
    s.wait_drawn();
    open_row(s, 3);
    s.js(settle(800));
    // Both edits go into one script and close() follows with no settle() between them, so a save
    // the page is still holding back has to be written while closing.
    s.js(
        "const el = document.getElementById('titleInput'); el.value = 'Closing edit 42'; "
        "el.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'})); "
        "document.getElementById('contentEditor').focus(); "
        "document.execCommand('insertText', false, 'body edit 42'); return 0;");
    const auto t0 = Clock::now();
    // close() returns once the host reports it has finished, or after 60 s, and only then is the
    // file read.
    s.close();
    const double ms = ms_since(t0);
    const std::string text = read_file(g_documents / "pellimo_data.json");
    // Plain substring search is enough, since neither marker holds a character that JSON escapes.
    const bool title = text.find("Closing edit 42") != std::string::npos;
    const bool body = text.find("body edit 42") != std::string::npos;
    std::printf("[%s] closing right after an edit: title %s, body %s, closed in %.0f ms\n",
                name.c_str(), title ? "kept" : "LOST", body ? "kept" : "LOST", ms);
    std::fflush(stdout);
}

}  // namespace bench
