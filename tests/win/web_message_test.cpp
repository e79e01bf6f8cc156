// The JSON that carries pellimoHost calls and answers over WebView2's message channel.
#include "win/web_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using pellimo::core::HostAnswer;
using pellimo::win::answer_json;
using pellimo::win::json_string;
using pellimo::win::JsonFields;
using pellimo::win::parse_json_object;

namespace {

// Checks both directions of the channel: parse_json_object turns a call into named fields, while
// json_string and answer_json build what goes back. Tables of cases fix what the parser accepts
// and what it refuses. The encoders' output is then fed to the parser, so text changed on the way
// shows up whichever side changed it.
TEST(WebMessage, ParsesTheCallsTheBridgeSends) {
    struct Case {
        const char* what;
        std::string json;
        // Two levels of optional are in play. An empty outer one means the whole text was refused;
        // an empty value inside the map means the member is there but is not a string, as with
        // "id":7.
        std::optional<JsonFields> expected;
    };
    const Case cases[] = {
        {"a read", R"({"op":"read","name":"pellimo_data.json","dir":"documents","id":"r1"})",
         JsonFields{
             {"op", "read"}, {"name", "pellimo_data.json"}, {"dir", "documents"}, {"id", "r1"}}},
        {"spaces between tokens", " {\n \"op\" : \"write\" ,\t\"text\":\"\" } ",
         JsonFields{{"op", "write"}, {"text", ""}}},
        {"escapes", R"({"text":"a\"b\\c\/d\n\r\t\b\f"})",
         JsonFields{{"text", "a\"b\\c/d\n\r\t\b\f"}}},
        {"unicode escapes and raw UTF-8", R"({"text":"\u5907\u4efd \ud83d\ude00 备份"})",
         JsonFields{{"text", "备份 😀 备份"}}},
        {"NUL inside text", R"({"text":"a\u0000b"})", JsonFields{{"text", std::string("a\0b", 3)}}},
        {"unpaired surrogates become U+FFFD", R"({"a":"\ud800x","b":"\udc00","c":"\ud800\u0041"})",
         JsonFields{{"a", "\xEF\xBF\xBDx"},
                    {"b", "\xEF\xBF\xBD"},
                    {"c",
                     "\xEF\xBF\xBD"
                     "A"}}},
        {"members of other types are present but not strings",
         R"({"id":7,"op":null,"x":[1,{"y":[]}],"z":{"a":"b"},"t":true,"f":false,"n":-1.5e+3})",
         JsonFields{{"id", std::nullopt},
                    {"op", std::nullopt},
                    {"x", std::nullopt},
                    {"z", std::nullopt},
                    {"t", std::nullopt},
                    {"f", std::nullopt},
                    {"n", std::nullopt}}},
        {"the last of duplicate keys wins", R"({"op":"read","op":"write"})",
         JsonFields{{"op", "write"}}},
        {"empty object", "{}", JsonFields{}},
        {"not an object", R"(["op","read"])", std::nullopt},
        {"a string", R"("read")", std::nullopt},
        {"empty", "", std::nullopt},
        {"trailing garbage", R"({"op":"read"} x)", std::nullopt},
        {"two objects", R"({}{})", std::nullopt},
        {"unterminated string", R"({"op":"read)", std::nullopt},
        {"raw control character", "{\"text\":\"a\nb\"}", std::nullopt},
        {"bad escape", R"({"text":"\x41"})", std::nullopt},
        {"short unicode escape", R"({"text":"\u12"})", std::nullopt},
        {"missing colon", R"({"op" "read"})", std::nullopt},
        {"trailing comma", R"({"op":"read",})", std::nullopt},
        {"bad number", R"({"n":01})", std::nullopt},
        {"bare word", R"({"n":nope})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_json_object(c.json), c.expected);
    }
}

TEST(WebMessage, RefusesNestingDeeperThanItFollows) {
    // Twenty open brackets inside the object are within the limit, so ordinary nesting must still
    // parse.
    std::string shallow = R"({"a":)" + std::string(20, '[') + std::string(20, ']') + "}";
    EXPECT_TRUE(parse_json_object(shallow).has_value());
    // The brackets balance, so depth is the sole ground for refusal. A parser that recursed for
    // each one without a limit could use up the stack.
    std::string deep = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parse_json_object(deep).has_value());
}

TEST(WebMessage, StringsSurviveTheRoundTrip) {
    // An array keeps its full size, so sizeof minus one drops the closing NUL but keeps the one in
    // the middle. Building the string from a pointer alone would stop at that inner NUL.
    static constexpr char kControls[] = "controls \x01\x1f and NUL \0 end";
    const std::string texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "lines\n\r\ttabs",
        std::string(kControls, sizeof kControls - 1),
        "中文 😀 \xE2\x80\xA8 separators",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::string encoded = json_string(text);
        for (const char c : encoded) {
            // Where char is signed, a UTF-8 byte such as 0xE4 would compare as -28 and fail; the
            // cast makes it 228.
            EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << "raw control character";
        }
        // The parser refuses a bare string at the top level, so the encoded text is wrapped as a
        // member.
        const auto parsed = parse_json_object("{\"t\":" + encoded + "}");
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->at("t"), text);
    }
}

TEST(WebMessage, AnswersNameTheirCall) {
    struct Case {
        const char* what;
        HostAnswer answer;
        std::string expected;
    };
    // The second flag decides whether a successful answer carries text: an empty file still gets
    // "text":"", while a write leaves the member out. A failure carries the error and no text,
    // even with that flag set.
    const Case cases[] = {
        {"read", HostAnswer{true, true, "[{\"id\":1}]", ""},
         R"({"id":"r7","ok":true,"text":"[{\"id\":1}]"})"},
        {"empty file", HostAnswer{true, true, "", ""}, R"({"id":"r7","ok":true,"text":""})"},
        {"write", HostAnswer{true, false, "", ""}, R"({"id":"r7","ok":true})"},
        {"failure", HostAnswer{false, true, "", "cannot read C:\\x: gone"},
         R"({"id":"r7","ok":false,"error":"cannot read C:\\x: gone"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer_json("r7", c.answer), c.expected);
        EXPECT_TRUE(parse_json_object(answer_json("r7", c.answer)).has_value());
    }
}

}  // namespace
