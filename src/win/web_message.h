// The messages that carry window.pellimoHost over WebView2's web-message channel.
//
// The page posts one JSON object per call, {id, op, name, dir[, text]}, all values strings; the
// host answers with {id, ok: true[, text]} or {id, ok: false, error}. The id pairs an answer with
// its call, because answers come back in the order the store finishes them, not the order asked.
//
// Plain C++ without Windows headers, so that it is tested like the rest of the core.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/contract.h"
#include "core/json_text.h"

namespace pellimo::win {

// The members of a JSON object: a string member's value, or nothing for a member of another
// type. Nothing at all when `json` is not exactly one well-formed JSON object. Duplicate keys
// keep the last value, as JSON.parse does. Escaped unpaired surrogates become U+FFFD.
using JsonFields = std::map<std::string, std::optional<std::string>>;
std::optional<JsonFields> parse_json_object(std::string_view json);

using core::json_string;

// The answer to the call `id` as the JSON the page's bridge expects.
std::string answer_json(std::string_view id, const core::HostAnswer& answer);

}  // namespace pellimo::win
