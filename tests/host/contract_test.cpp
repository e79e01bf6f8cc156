// window.pellimoHost from the host's side: which posted messages are requests, and what the host
// answers to each, against a real store in a temporary folder.
#include "core/contract.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "store_test_util.h"

namespace fs = std::filesystem;
using pellimo::core::HostAnswer;
using pellimo::core::HostRequest;

namespace {

// A posted message as the engine hands it over: its string fields (others count as missing).
using Fields = std::map<std::string, std::string>;

// Stands in for the engine: the parser never sees the map, only a lookup that it calls with the
// key of each field it wants.
std::optional<HostRequest> parse(bool is_object, const Fields& fields) {
    return pellimo::core::parse_host_request(
        is_object, [&](std::string_view key) -> std::optional<std::string> {
            // The map's default comparison takes only std::string keys, so the view is copied into
            // one for the search.
            auto found = fields.find(std::string(key));
            if (found == fields.end()) {
                // A missing field must differ from an empty one: a write whose text is empty is a
                // request, a write without text is not.
                return std::nullopt;
            }
            return found->second;
        });
}

// Each op requires its own fields: read and keepAside a name and a dir, write also a text,
// download a url, and the notices and print nothing more. Fields an op does not use are dropped,
// so a read sent with a text comes out with an empty one.
TEST(Contract, ParsesReadsAndWritesAndNothingElse) {
    using Op = HostRequest::Op;
    struct {
        const char* what;
        bool is_object;
        Fields fields;
        // Empty when the message must be refused. A download carries its url in the name member,
        // since HostRequest is filled here with just an op, a name, a dir and a text.
        std::optional<HostRequest> expected;
    } cases[] = {
        {"a read",
         true,
         {{"op", "read"}, {"name", "pellimo_data.json"}, {"dir", "documents"}},
         HostRequest{Op::Read, "pellimo_data.json", "documents", ""}},
        {"a read ignores a text field",
         true,
         {{"op", "read"}, {"name", "n"}, {"dir", "d"}, {"text", "t"}},
         HostRequest{Op::Read, "n", "d", ""}},
        {"a write",
         true,
         {{"op", "write"}, {"name", "n"}, {"dir", "d"}, {"text", std::string("a\0b", 3)}},
         HostRequest{Op::Write, "n", "d", std::string("a\0b", 3)}},
        {"a write of empty text", true,
         Fields{{"op", "write"}, {"name", ""}, {"dir", ""}, {"text", ""}},
         HostRequest{Op::Write, "", "", ""}},
        {"a write without text", true, Fields{{"op", "write"}, {"name", "n"}, {"dir", "d"}},
         std::nullopt},
        {"no op", true, Fields{{"name", "n"}, {"dir", "d"}}, std::nullopt},
        {"no name", true, Fields{{"op", "read"}, {"dir", "d"}}, std::nullopt},
        {"no dir", true, Fields{{"op", "read"}, {"name", "n"}}, std::nullopt},
        {"an unknown op", true, Fields{{"op", "delete"}, {"name", "n"}, {"dir", "d"}},
         std::nullopt},
        {"an op in other case", true, Fields{{"op", "READ"}, {"name", "n"}, {"dir", "d"}},
         std::nullopt},
        {"not an object", false, Fields{{"op", "read"}, {"name", "n"}, {"dir", "d"}}, std::nullopt},
        {"keeping a file aside",
         true,
         {{"op", "keepAside"}, {"name", "n"}, {"dir", "d"}},
         HostRequest{Op::KeepAside, "n", "d", ""}},
        {"keeping aside without a dir", true, Fields{{"op", "keepAside"}, {"name", "n"}},
         std::nullopt},
        {"the saving notice", true, Fields{{"op", "saving"}}, HostRequest{Op::Saving, "", "", ""}},
        {"the saved notice", true, Fields{{"op", "saved"}}, HostRequest{Op::Saved, "", "", ""}},
        {"a download's outcome",
         true,
         {{"op", "download"}, {"url", "blob:pellimo://app/1"}},
         HostRequest{Op::Download, "blob:pellimo://app/1", "", ""}},
        {"a download without its address", true, Fields{{"op", "download"}, {"name", "n"}},
         std::nullopt},
        {"printing", true, Fields{{"op", "print"}}, HostRequest{Op::Print, "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = parse(c.is_object, c.fields);
        // Stops the test when only one side has a value. Past this line a filled got means that
        // expected is filled too, so both can be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->op, c.expected->op);
            EXPECT_EQ(got->name, c.expected->name);
            EXPECT_EQ(got->dir, c.expected->dir);
            // The text with a zero byte in the middle is three bytes long. Cutting it at the zero
            // would leave only its first letter and fail here.
            EXPECT_EQ(got->text, c.expected->text);
        }
    }
}

using pellimo::test::TempDir;

// Turns the callback into a return value by waiting for the answer. An empty request is passed on
// as it is, because the host has to answer malformed messages as well.
HostAnswer serve(pellimo::StoreFiles& store, std::optional<HostRequest> request) {
    std::promise<HostAnswer> answer;
    int calls = 0;
    pellimo::core::serve_host_request(store, std::move(request), [&](HostAnswer a) {
        ++calls;
        answer.set_value(std::move(a));
    });
    HostAnswer got = answer.get_future().get();
    // Comes before the count is read and before the function returns, as the callback holds
    // references to calls and answer, which end with this function.
    store.drain();
    EXPECT_EQ(calls, 1);
    return got;
}

// The cases share one store and build on each other, so their order matters: the missing file is
// read before anything is written, the read back needs the write, and keeping the file aside needs
// it to exist.
TEST(Contract, AnswersEachRequestOnceFromTheStore) {
    using Op = HostRequest::Op;
    TempDir tmp;
    // The test does not create this subfolder itself, and the first accepted write must succeed
    // all the same.
    pellimo::StoreFiles store(tmp.path() / "Docs");
    const std::string docs(pellimo::kDocumentsSelector);
    const std::string data(pellimo::kDataFile);
    struct {
        const char* what;
        std::optional<HostRequest> request;
        bool ok;
        bool is_read;
        // Only the beginning of the answer's text, because the name of a file kept aside goes on
        // after "pellimo_data.unreadable-" with a part the test does not fix.
        std::string text;
        std::string error_start;  // when !ok
    } cases[] = {
        {"malformed", std::nullopt, false, false, "", "pellimoHost: malformed request"},
        {"a missing file", HostRequest{Op::Read, data, docs, ""}, false, true, "", "cannot read"},
        {"a write", HostRequest{Op::Write, data, docs, "[\"新\"]"}, true, false, "", ""},
        {"reading it back", HostRequest{Op::Read, data, docs, ""}, true, true, "[\"新\"]", ""},
        {"another file", HostRequest{Op::Write, "x.json", docs, "[]"}, false, false, "",
         "not allowed"},
        {"another folder", HostRequest{Op::Read, data, "/tmp", ""}, false, true, "", "not allowed"},
        {"keeping it aside", HostRequest{Op::KeepAside, data, docs, ""}, true, true,
         "pellimo_data.unreadable-", ""},
        {"keeping another file aside", HostRequest{Op::KeepAside, "x.json", docs, ""}, false, true,
         "", "not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostAnswer got = serve(store, c.request);
        EXPECT_EQ(got.ok, c.ok) << got.error;
        EXPECT_TRUE(got.text.starts_with(c.text)) << got.text;
        // Every string starts with the empty one, so the prefix check alone would accept any text
        // where none is expected.
        EXPECT_EQ(got.text.empty(), c.text.empty()) << got.text;
        // is_read is compared for successes only; the values given in the failing rows are not
        // checked.
        if (c.ok) {
            EXPECT_EQ(got.is_read, c.is_read);
        } else {
            EXPECT_TRUE(got.error.starts_with(c.error_start)) << got.error;
        }
    }
    // The refused write must also leave nothing on disk, which its error answer alone would not
    // show.
    EXPECT_FALSE(fs::exists(tmp.path() / "Docs" / "x.json"));
}

// A read answers with the file's text; when bytes that were not UTF-8 were replaced, the answer
// says so ahead of the text, and a text that would look like such an answer is marked too.
TEST(Contract, AReadAnswerSaysWhetherTheFileWasWellFormedUtf8) {
    using Op = HostRequest::Op;
    TempDir tmp;
    pellimo::StoreFiles store(tmp.path());
    const std::string docs(pellimo::kDocumentsSelector);
    const std::string data(pellimo::kDataFile);
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct {
        const char* what;
        std::string bytes;
        // A mark is U+0001 followed by one character: L when bytes were replaced, a dash when the
        // text is intact but itself begins with U+0001. So the file "\x01[]" is answered as
        // "\x01-\x01[]", and a reader that drops the two-character mark gets the exact text back.
        std::string answer;
    } cases[] = {
        {"well-formed", "[\"caf\xC3\xA9\"]", "[\"caf\xC3\xA9\"]"},
        {"a Latin-1 byte", "[\"caf\xE9\"]", "\x01L[\"caf" + r + "\"]"},
        {"a replacement character that is in the file", "[\"" + r + "\"]", "[\"" + r + "\"]"},
        {"well-formed, beginning with U+0001", "\x01[]", "\x01-\x01[]"},
        {"not UTF-8, beginning with U+0001", "\x01\xFF", "\x01L\x01" + r},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written straight to the disk, past the store, so that bytes which are not UTF-8 can be
        // there at all. In the Latin-1 case E9 would begin a longer sequence, but a quote follows,
        // so that single byte becomes U+FFFD.
        pellimo::test::spit(tmp.path() / data, c.bytes);
        // One store serves all the cases while the file changes beneath it, so every read has to
        // return the bytes that are there now.
        HostAnswer got = serve(store, HostRequest{Op::Read, data, docs, ""});
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_TRUE(got.is_read);
        EXPECT_EQ(got.text, c.answer);
    }
}

// The script is a template whose markers contain an at sign. Finding none in the result shows that
// all were filled in, which holds only as long as neither the template nor the inserted text uses
// that character otherwise.
TEST(Contract, TheScriptCarriesTheTransportAndTheDocumentsSelector) {
    const std::string script = pellimo::core::contract_script("  const post = transportPost;");
    // The line breaks on both sides show that the transport code stands on lines of its own, with
    // its indentation kept.
    EXPECT_NE(script.find("\n  const post = transportPost;\n"), std::string::npos);
    EXPECT_NE(script.find("documents: 'documents'"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "a marker was left in the script";
    // Without the second argument the script offers no watchDownload, so a page can tell by its
    // absence that downloads are not reported.
    EXPECT_EQ(script.find("watchDownload"), std::string::npos);
    const std::string reporting = pellimo::core::contract_script("  const post = p;", true);
    EXPECT_NE(reporting.find("watchDownload: (url) =>"), std::string::npos);
    EXPECT_EQ(reporting.find('@'), std::string::npos) << "a marker was left in the script";
    EXPECT_EQ(reporting.find("print:"), std::string::npos);
    // Printing is the fourth argument, so the two before it have to be given here even though they
    // keep the values seen in the first script.
    const std::string printing =
        pellimo::core::contract_script("  const post = p;", false, "documents", true);
    // The op sent here is the one the parser accepts as Print without any other field; the two
    // spellings must stay the same.
    EXPECT_NE(printing.find("print: () => send({ op: 'print' })"), std::string::npos);
    EXPECT_EQ(printing.find("watchDownload"), std::string::npos);
    EXPECT_EQ(printing.find('@'), std::string::npos) << "a marker was left in the script";
}

}  // namespace
