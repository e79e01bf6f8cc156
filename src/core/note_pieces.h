// The notes file kept as pieces: one JSON text per note, in list order, so that a save that
// changed one note hands over that note alone and the host writes the whole file from what it
// keeps. The file is '[' + the pieces joined by ',' + ']', exactly what JSON.stringify gives for
// the page's list.
//
// The page names each piece by a key of its own and describes a save as a patch against the
// pieces as it last left them (`base`, the generation it assumes): which keys it removed, which
// pieces it sets (new or changed), and the new order when the order changed. A patch that does
// not fit what the host keeps (another generation, an unknown key, an order that is not exactly
// the pieces) changes nothing and is refused as out of step; the page then starts over with a
// patch whose base is empty, which gives every piece.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellimo {

// The message of a refused patch. The contract script marks the page's Error with it.
inline constexpr std::string_view kNotesOutOfStep = "pellimoHost: notes out of step";

// One save of the notes file as the page sends it. Key lists are keys joined by ','; `texts` are
// the set pieces' texts joined by '\n' (a JSON text has no raw line feed), in the order of `keys`.
struct NotesPatch {
    std::string base;                    // empty: start over from nothing
    std::string generation;              // what the pieces are once the patch is applied
    std::optional<std::string> order;    // every key in list order, when the order changed
    std::string keys;                    // the keys of the pieces set
    std::optional<std::string> removed;  // the keys dropped
};

class NotePieces {
  public:
    // Applies `patch` with the set pieces' texts (`texts`, see NotesPatch). False, with nothing
    // changed, when it does not fit.
    bool apply(const NotesPatch& patch, std::string_view texts);

    // The whole file.
    std::string joined() const;

    bool empty() const { return generation_.empty(); }

  private:
    std::string generation_;  // empty: nothing kept
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace pellimo
