// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace pellimo::test {

// Joins the process id and a counter shared by all instances into a name, so parallel runs and
// several folders in one run stay apart. When create_directory reports that a name exists already,
// the next number is tried.
class TempFolder {
  public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / (L"pellimo-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TempFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace pellimo::test
