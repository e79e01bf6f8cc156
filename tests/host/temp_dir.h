// A fresh folder under the system's temporary folder, removed with everything in it when the
// test is done. Plain C++, so the same tests run on Linux and on Windows.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace pellimo::test {

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "pellimo-host") {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const auto base = std::filesystem::temp_directory_path();
        do {
            path_ = base / (std::string(prefix) + "-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace pellimo::test
