// The pellimo:// scheme: serves the embedded page at pellimo://app/index.html and nothing else.
#pragma once

#include <webkit/webkit.h>

namespace pellimo::gtk {

inline constexpr const char* kPageScheme = "pellimo";
inline constexpr const char* kPageOrigin = "pellimo://app";
inline constexpr const char* kPageUri = "pellimo://app/index.html";

// Registers the scheme on a web context, as a secure origin so that the page gets local storage
// and a secure context.
void register_page_scheme(WebKitWebContext* context);

// Makes the embedded resources (page and icon) known to GIO; safe to call more than once.
void register_resources();

}  // namespace pellimo::gtk
