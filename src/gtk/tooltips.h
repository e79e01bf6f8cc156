// The tooltips of the page's controls (their `title` attributes), which the web view shows as
// GTK tooltips.
#pragma once

#include <webkit/webkit.h>

namespace pellimo::gtk {

// The longest line of a tooltip, in average character widths: GTK's own limit for its tooltips.
inline constexpr int kTooltipLineChars = 50;

// Lets the tooltips of `view` be as wide as their text, up to kTooltipLineChars. GTK 4 limits a
// tooltip's label to as many average character widths as its text has characters; a Chinese
// character is about two of those wide, so "插入图片" broke after every second character.
void fit_tooltips(WebKitWebView* view);

}  // namespace pellimo::gtk
