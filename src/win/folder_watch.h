// Watches one folder with ReadDirectoryChangesW, on a thread of its own, and reports the names of
// the files that something wrote, created, removed or renamed there (both names of a rename: a
// sync client renames a temporary file over the store). When the system's buffer overflowed and
// the names are lost, every store file is reported.
//
// Also the hand-over of work from other threads to the window's thread (EventQueue), which the
// watcher's reports and the store's answers take.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pellimo::win {

// Work for the window's thread: post() from any thread wakes the window (kWakeMessage), whose
// handler calls run_all(). Work posted while there is no window waits for one; work posted after
// it is gone is dropped with the queue.
class EventQueue {
  public:
    void set_window(HWND window) { window_.store(window); }
    void post(std::function<void()> work);
    void run_all();

  private:
    std::atomic<HWND> window_{nullptr};
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

class FolderWatch {
  public:
    // Called on the watcher's thread with each file name (UTF-8).
    using Touched = std::function<void(const std::string& name)>;

    // Starts watching; a folder that cannot be opened is not watched (the store's check before
    // each write still holds).
    FolderWatch(const std::filesystem::path& folder, Touched touched);
    // Stops the thread and waits for it.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

  private:
    void run();

    Touched touched_;
    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE io_event_ = nullptr;
    HANDLE stop_event_ = nullptr;
    std::thread thread_;
};

}  // namespace pellimo::win
