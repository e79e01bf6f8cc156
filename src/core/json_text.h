// JSON text of a string, for the messages the host writes for the page.
#pragma once

#include <string>
#include <string_view>

namespace pellimo::core {

// JSON text of a string (quoted and escaped) from UTF-8. Control characters are escaped, so the
// text is one line and also a JavaScript string literal.
std::string json_string(std::string_view utf8);

}  // namespace pellimo::core
