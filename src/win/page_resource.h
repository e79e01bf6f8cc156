// The page, stored compressed in the executable's resources and inflated once at start.
#pragma once

#include <string>
#include <string_view>

namespace pellimo::win {

// The page's HTML from this module's resources. Throws StartupError when it is missing or does
// not inflate.
std::string load_page();

// Inflates zlib data; throws StartupError when it is damaged.
std::string inflate_page(std::string_view packed);

}  // namespace pellimo::win
