/*
 * Applies patches to a set of keyed texts and joins them into one array. A patch is checked in
 * full against the kept state before the first member changes, so a refusal leaves all of it as it
 * was. An accepted patch leaves the order naming exactly the keys that have a text, which joining
 * relies on.
 */
#include "core/note_pieces.h"

#include <unordered_set>

namespace pellimo {

namespace {

// The parts of `list` between `sep`; none for an empty list.
std::vector<std::string_view> split(std::string_view list, char sep) {
    // A trailing separator yields an empty last part: "a," gives "a" and "". The key checks in
    // apply() refuse such an empty key.
    std::vector<std::string_view> parts;
    if (list.empty()) {
        return parts;
    }
    size_t from = 0;
    for (;;) {
        const size_t at = list.find(sep, from);
        if (at == std::string_view::npos) {
            parts.push_back(list.substr(from));
            return parts;
        }
        parts.push_back(list.substr(from, at - from));
        from = at + 1;
    }
}

}  // namespace

bool NotePieces::apply(const NotesPatch& patch, std::string_view texts) {
    const bool fresh = patch.base.empty();
    // An empty base is accepted whatever is kept now. An empty generation is refused, since it
    // would read as nothing kept.
    if (patch.generation.empty() ||
        (!fresh && (generation_.empty() || patch.base != generation_))) {
        return false;
    }
    const auto keys = split(patch.keys, ',');
    const auto pieces = split(texts, '\n');
    const auto removed =
        patch.removed ? split(*patch.removed, ',') : std::vector<std::string_view>{};
    // Keys and texts are paired by index, so their counts must match. Both are empty for a patch
    // that only removes or reorders.
    if (pieces.size() != keys.size() || (fresh && (!patch.order || !removed.empty()))) {
        return false;
    }
    const std::unordered_map<std::string, std::string> none;
    const auto& current = fresh ? none : texts_;
    auto known = [&current](std::string_view key) {
        return current.find(std::string(key)) != current.end();
    };

    std::unordered_set<std::string_view> gone;
    for (const auto key : removed) {
        if (key.empty() || !known(key) || !gone.insert(key).second) {
            return false;
        }
    }
    std::unordered_set<std::string_view> set;
    size_t added = 0;
    for (const auto key : keys) {
        if (key.empty() || gone.contains(key) || !set.insert(key).second) {
            return false;
        }
        added += known(key) ? 0 : 1;
    }
    std::vector<std::string_view> order;
    if (patch.order) {
        // The new order must name every piece there will be, once each.
        order = split(*patch.order, ',');
        // With 5 pieces kept, 1 removed and 1 new, the order needs 5 - 1 + 1 = 5 keys. That count,
        // with no repeats and no unknown or removed key, proves that none is left out.
        if (order.size() != current.size() - gone.size() + added) {
            return false;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(order.size());
        for (const auto key : order) {
            if (!seen.insert(key).second || gone.contains(key) ||
                (!set.contains(key) && !known(key))) {
                return false;
            }
        }
    } else if (added > 0 || !gone.empty()) {
        // A piece that comes or goes moves the others: such a patch says where they stand.
        return false;
    }

    // Nothing is refused from here on.
    if (fresh) {
        texts_.clear();
    }
    for (const auto key : removed) {
        texts_.erase(std::string(key));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        texts_[std::string(keys[i])] = std::string(pieces[i]);
    }
    if (patch.order) {
        order_.assign(order.begin(), order.end());
    }
    generation_ = patch.generation;
    return true;
}

std::string NotePieces::joined() const {
    // Two brackets and a comma between neighbours: three pieces need 2 + 2 = 4 characters besides
    // their texts.
    size_t size = 2 + (order_.empty() ? 0 : order_.size() - 1);
    for (const auto& key : order_) {
        size += texts_.at(key).size();
    }
    std::string out;
    out.reserve(size);
    out += '[';
    for (size_t i = 0; i < order_.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += texts_.at(order_[i]);
    }
    out += ']';
    return out;
}

}  // namespace pellimo
