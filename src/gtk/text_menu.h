// The text menu of the page: WebKit's own menu for text and editable fields (the body, the title,
// the search and find fields), cut down to the editing commands and the spelling, and the spell
// checker behind it.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace pellimo::gtk {

// Leaves in `menu` only 剪切, 复制, 粘贴 and 全选, the spelling suggestions and 添加到词典, in the
// engine's order, with the interface's labels whatever the locale, and separators only between
// groups. Everything else goes: Back, Forward, Reload, link and picture items, Inspect. Returns
// whether anything is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

// The languages to check the spelling in: those of `language_names` (g_get_language_names():
// "de_DE.UTF-8", "de_DE", "de", "C"), as enchant names them ("de_DE", "de"), in order and once
// each, then English. The engine skips a language that has no dictionary installed.
std::vector<std::string> spelling_languages(const char* const* language_names);

// Turns on WebKit's spell checker (enchant and its hunspell dictionaries) for the user's
// languages plus English.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace pellimo::gtk
