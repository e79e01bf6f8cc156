// How the page's downloads ended, handed to the page calls that wait for them.
//
// The page asks about one download by its address (the Blob URL of an export) just before it
// starts it; the backend reports each download's end with the address it was started from.
// Either may come first: an end nobody waits for yet is kept for a late question, a question
// nobody has answered yet waits for its end. Both are bounded, so a page that asks about
// downloads that never start, or downloads nobody asks about, cannot grow the host.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/contract.h"

namespace pellimo::core {

// The end of one download: saved as `file`, or failed with `error`.
struct DownloadOutcome {
    bool ok = false;
    std::filesystem::path file;
    std::string error;
};

// The page's answer for a saved file: its name, a line feed, its folder (UTF-8). A saved name
// never holds a line feed, so the first one divides the two.
std::string download_answer_text(const std::filesystem::path& file);

class DownloadOutcomes {
  public:
    // At most this many questions wait, and this many unasked ends are kept; the oldest goes.
    static constexpr std::size_t kLimit = 32;

    // Answers `reply` once the download from `address` has ended (at once when it already has).
    void watch(std::string address, HostReply reply);
    // The download from `address` ended.
    void ended(std::string_view address, DownloadOutcome outcome);

  private:
    static HostAnswer answer(const DownloadOutcome& outcome);
    std::deque<std::pair<std::string, HostReply>> waiting_;
    std::deque<std::pair<std::string, DownloadOutcome>> unasked_;
};

}  // namespace pellimo::core
