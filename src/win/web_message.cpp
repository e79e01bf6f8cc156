/*
 * Turns the text of one JSON object into a map of its string members, and builds the JSON text
 * that answers a call. The reading is done by recursive descent: the parser holds the text and one
 * cursor, its methods move the cursor over what they recognise, and a false result travels up
 * through the callers until the whole parse yields nothing. The cursor is not put back after a
 * failure, so a parser serves one parse only. Nested values are checked for form and then dropped.
 */
#include "win/web_message.h"

#include <cstdint>

namespace pellimo::win {

namespace {

// Objects and arrays nested deeper than this are refused rather than followed: the bridge sends
// none, and a hostile message must not exhaust the stack.
constexpr int kMaxDepth = 32;

// Writes one to four bytes, with six bits in each continuation byte. U+20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Surrogates and values above 0x10FFFF
// are not checked here; string() passes neither.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<JsonFields> object_document() {
        skip_space();
        JsonFields fields;
        if (!object(&fields, 0)) {
            return std::nullopt;
        }
        skip_space();
        // Anything but whitespace after the closing brace, such as a second object, fails the
        // whole parse.
        if (i_ != s_.size()) {
            return std::nullopt;
        }
        return fields;
    }

  private:
    void skip_space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }
    // Whitespace is consumed even when the character does not match, so a caller can try ',' and
    // then '}' without skipping again.
    bool eat(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // `fields` collects the members when not null (the top-level object only).
    bool object(JsonFields* fields, int depth) {
        // The outermost object has depth 0, so depths 0 to 32 pass and 33 containers may be
        // nested; the next one is refused.
        if (depth > kMaxDepth || !eat('{')) {
            return false;
        }
        if (eat('}')) {
            return true;
        }
        for (;;) {
            skip_space();
            std::string key;
            if (!string(&key) || !eat(':')) {
                return false;
            }
            skip_space();
            // Stays empty for a number, literal, object or array, so the key is still recorded but
            // without a value.
            std::optional<std::string> value;
            if (i_ < s_.size() && s_[i_] == '"') {
                std::string text;
                if (!string(&text)) {
                    return false;
                }
                value = std::move(text);
            } else if (!any_value(depth + 1)) {
                return false;
            }
            if (fields) {
                (*fields)[std::move(key)] = std::move(value);
            }
            // After a comma the loop demands another key, so {"a":"b",} fails: the empty-object
            // check above is not repeated.
            if (eat(',')) {
                continue;
            }
            return eat('}');
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth || !eat('[')) {
            return false;
        }
        if (eat(']')) {
            return true;
        }
        for (;;) {
            // A trailing comma fails here: in [1,] the ']' reaches number(), which finds no digit.
            if (!any_value(depth + 1)) {
                return false;
            }
            if (eat(',')) {
                continue;
            }
            return eat(']');
        }
    }

    bool any_value(int depth) {
        skip_space();
        if (i_ >= s_.size()) {
            return false;
        }
        switch (s_[i_]) {
            case '{':
                // Without a map, the keys of a nested object cannot mix with those of the
                // outermost one.
                return object(nullptr, depth);
            case '[':
                return array(depth);
            case '"':
                return string(nullptr);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // any_value has checked that the cursor is inside the text, which substr requires. A longer
    // word such as truex passes here and fails in the caller, which finds no comma or closing
    // bracket next.
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) {
            return false;
        }
        i_ += word.size();
        return true;
    }

    bool digits() {
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            ++i_;
        }
        return i_ > start;
    }

    bool number() {
        if (i_ < s_.size() && s_[i_] == '-') {
            ++i_;
        }
        // A leading zero ends the integer part, so 01 leaves the 1 unread and the caller refuses
        // it.
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            return false;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) {
                return false;
            }
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) {
                ++i_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    bool hex4(std::uint32_t& out) {
        // Checked once for all four digits, so the loop can read without a bounds test.
        if (i_ + 4 > s_.size()) {
            return false;
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // A string at the cursor, decoded into `out` when not null. Raw bytes are copied as they
    // are: the text came from the engine as UTF-16 and was converted to UTF-8 already.
    bool string(std::string* out) {
        if (i_ >= s_.size() || s_[i_] != '"') {
            return false;
        }
        ++i_;
        for (;;) {
            if (i_ >= s_.size()) {
                return false;
            }
            const char c = s_[i_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;  // control characters must be escaped
            }
            if (c != '\\') {
                if (out) {
                    *out += c;
                }
                continue;
            }
            if (i_ >= s_.size()) {
                return false;
            }
            const char e = s_[i_++];
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!hex4(unit)) {
                        return false;
                    }
                    std::uint32_t cp = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // A high surrogate pairs only with an escaped low one right after it.
                        std::uint32_t low = 0;
                        // Remembers the place after the high surrogate, because the escape that
                        // follows may turn out to be no low one.
                        const size_t save = i_;
                        if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                            i_ += 2;
                            if (!hex4(low)) {
                                return false;
                            }
                        }
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            i_ = save;
                            cp = 0xFFFD;
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    if (out) {
                        append_utf8(*out, cp);
                    }
                    // Continues the outer loop, past the shared code below that appends `plain`.
                    continue;
                }
                default:
                    return false;
            }
            if (out) {
                *out += plain;
            }
        }
    }

    // A view, not a copy: the text must outlive the parser. The cursor i_ is the index of the next
    // unread byte and never passes the end.
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

std::optional<JsonFields> parse_json_object(std::string_view json) {
    return Parser(json).object_document();
}

std::string answer_json(std::string_view id, const core::HostAnswer& answer) {
    std::string out = "{\"id\":" + json_string(id);
    if (answer.ok) {
        out += ",\"ok\":true";
        // Decided by the flag and not by the text, so reading an empty file still answers with a
        // text member.
        if (answer.is_read) {
            out += ",\"text\":" + json_string(answer.text);
        }
    } else {
        out += ",\"ok\":false,\"error\":" + json_string(answer.error);
    }
    out += '}';
    return out;
}

}  // namespace pellimo::win
