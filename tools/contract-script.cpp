// Writes the host's contract script (window.pellimoHost) around a test transport, so that the
// page tests' stand-in host runs the very script the hosts inject. The output is a JSON object
// with the script without and with watchDownload: {"plain": "...", "downloads": "..."}.
// The transport takes `post` and `listen` from `window.__pellimoTestTransport`, which the test
// defines before the script runs. The Documents selector is deliberately odd, so that a page
// that spells out the selector instead of reading it fails; the output names it ("documents").
// Usage: contract-script OUT.json
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "core/contract.h"
#include "core/json_text.h"

namespace {

constexpr std::string_view kTestTransport = R"JS(  const transport = window.__pellimoTestTransport;
  const post = transport.post;
  const listen = transport.listen;)JS";

constexpr std::string_view kTestDocuments = "documents-dir-7f3a";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: contract-script OUT.json\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    using pellimo::core::contract_script;
    using pellimo::core::json_string;
    out << "{\"documents\": " << json_string(kTestDocuments)
        << ",\n \"plain\": " << json_string(contract_script(kTestTransport, false, kTestDocuments))
        << ",\n \"downloads\": "
        << json_string(contract_script(kTestTransport, true, kTestDocuments))
        << ",\n \"printing\": "
        << json_string(contract_script(kTestTransport, false, kTestDocuments, true)) << "}\n";
    return out.good() ? 0 : 1;
}
