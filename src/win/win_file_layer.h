// The store's file layer on Windows: wide-character paths, FlushFileBuffers, and an atomic
// MoveFileExW over the old file. Another program (a virus scanner, a sync client) may hold a
// store file open for a moment; each step that meets such a lock is retried a few times over
// about a second, and a file that stays locked fails the write like any other failed write,
// with the old file kept.
#pragma once

#include <chrono>

#include "core/file_layer.h"

namespace pellimo::win {

struct RetryPolicy {
    int attempts = 8;                           // tries in all, the first included
    std::chrono::milliseconds first_delay{20};  // doubled after every try
    std::chrono::milliseconds longest_delay{400};
};

class WinFileLayer final : public FileLayer {
  public:
    explicit WinFileLayer(RetryPolicy retry = {}) : retry_(retry) {}

    FileOutcome read_file(const std::filesystem::path& path, std::string& out) override;
    FileOutcome replace_file(const std::filesystem::path& path, std::string_view data) override;
    FileOutcome copy_to_backup(const std::filesystem::path& from,
                               const std::filesystem::path& to) override;
    FileOutcome copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) override;
    void remove_stale_temporaries(const std::filesystem::path& path) override;
    FileOutcome make_directories(const std::filesystem::path& dir) override;

  private:
    RetryPolicy retry_;
};

}  // namespace pellimo::win
