// Sync clients' conflict copies of the store files: the names they give them, matched strictly,
// because these names come from outside (any program, any computer of the sync group, may put a
// file of any name beside the store). A name that matches is a plain file name in the Documents
// folder, never a path: no separator, no "..", no control character, valid UTF-8, at most 255
// bytes, ending in ".json".
//
// The patterns, for each store file's stem S ("pellimo_data", "pellimo_categories"):
// - Syncthing: S.sync-conflict-YYYYMMDD-HHMMSS-<device>.json (the device part letters and digits);
// - Dropbox and Nextcloud: "S (<...>conflicted copy<...>).json";
// - OneDrive: S-<computer name>.json (letters, digits, '-' and '_', not starting with '-').
#pragma once

#include <string>
#include <string_view>

namespace pellimo {

// The store file that `name` is a conflict copy of (kDataFile or kCategoriesFile), or empty when
// it is not one.
std::string_view conflict_copy_of(std::string_view name);

// The name a merged conflict copy is moved to, beside it: "<name>.merged" ("<name>.merged-2",
// ... for `attempt` 2, ...), which no pattern matches, so it is not merged again and stays
// recoverable.
std::string merged_copy_name(std::string_view name, int attempt);

}  // namespace pellimo
