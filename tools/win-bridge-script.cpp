// Writes the script the Windows host injects into the page (window.pellimoHost over WebView2's
// message channel) to a file, so that the page tests can run it against a stand-in channel.
// Usage: win-bridge-script OUT.js
#include <cstdio>
#include <fstream>

#include "win/bridge_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: win-bridge-script OUT.js\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << pellimo::win::bridge_script();
    return out.good() ? 0 : 1;
}
