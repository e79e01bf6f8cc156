#include "gtk/text_menu.h"

#include <algorithm>
#include <optional>

namespace pellimo::gtk {

namespace {

// The items kept, each with the label the interface gives it (null: the engine's own, as for a
// suggestion, whose label is the word it puts in). A group starts a new section of the menu.
struct Kept {
    WebKitContextMenuAction action;
    const char* label;
    int group;
};

constexpr Kept kKept[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, nullptr, 0},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "无拼写建议", 0},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "添加到词典", 1},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "剪切", 2},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "复制", 2},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "粘贴", 2},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "全选", 3},
};

std::optional<Kept> kept(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) {
        return std::nullopt;
    }
    const auto action = webkit_context_menu_item_get_stock_action(item);
    for (const Kept& k : kKept) {
        if (k.action == action) {
            return k;
        }
    }
    return std::nullopt;
}

// A disabled item (cut and copy without a selection, paste with an empty clipboard) stays
// disabled under its new label.
void copy_enabled(WebKitContextMenuItem* from, WebKitContextMenuItem* to) {
    GAction* was = webkit_context_menu_item_get_gaction(from);
    GAction* now = webkit_context_menu_item_get_gaction(to);
    if (was && now && G_IS_SIMPLE_ACTION(now)) {
        g_simple_action_set_enabled(G_SIMPLE_ACTION(now), g_action_get_enabled(was));
    }
}

}  // namespace

bool keep_editing_items(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> items;  // owned references
    int last_group = -1;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const auto k = kept(item);
        if (!k) {
            continue;
        }
        if (last_group >= 0 && k->group != last_group) {
            items.push_back(webkit_context_menu_item_new_separator());
            g_object_ref_sink(items.back());
        }
        last_group = k->group;
        WebKitContextMenuItem* copy =
            k->label
                ? webkit_context_menu_item_new_from_stock_action_with_label(k->action, k->label)
                : item;
        g_object_ref_sink(copy);
        if (copy != item) {
            copy_enabled(item, copy);
        }
        items.push_back(copy);
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* item : items) {
        webkit_context_menu_append(menu, item);
        g_object_unref(item);
    }
    return !items.empty();
}

std::vector<std::string> spelling_languages(const char* const* language_names) {
    std::vector<std::string> out;
    auto add = [&out](std::string name) {
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(std::move(name));
        }
    };
    for (const char* const* n = language_names; n && *n; ++n) {
        std::string name(*n);
        // "de_DE.UTF-8@euro" → "de_DE"; the locales without a language say nothing.
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX") {
            continue;
        }
        add(std::move(name));
    }
    add("en_US");
    return out;
}

void enable_spell_checking(WebKitWebContext* context) {
    const auto languages = spelling_languages(g_get_language_names());
    std::vector<const char*> names;
    for (const auto& l : languages) {
        names.push_back(l.c_str());
    }
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace pellimo::gtk
