/*
 * Hands work from other threads to the window's thread, and turns the system's change records for
 * one folder into calls with file names. Posted functions wait in a queue under a mutex until the
 * woken window runs them as a batch. The watcher's loop keeps one overlapped read pending and
 * waits for either its completion or the stop event. A failed setup or read ends the watching
 * without a report.
 */
#include "win/folder_watch.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/store_files.h"
#include "win/text.h"
#include "win/window.h"

namespace pellimo::win {

void EventQueue::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(work));
    }
    if (HWND window = window_.load()) {
        PostMessageW(window, kWakeMessage, 0, 0);
    }
}

void EventQueue::run_all() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the whole batch lets the work run unlocked, so a function may itself call post()
        // without deadlock; what it adds waits for the next run_all().
        ready.swap(work_);
    }
    for (auto& work : ready) {
        work();
    }
}

FolderWatch::FolderWatch(const std::filesystem::path& folder, Touched touched)
    : touched_(std::move(touched)) {
    folder_ = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder_ == INVALID_HANDLE_VALUE) {
        return;
    }
    io_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io_event_ || !stop_event_) {
        return;
    }
    // Started last, since run() uses the handles set above.
    thread_ = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch() {
    if (stop_event_) {
        SetEvent(stop_event_);
    }
    // The thread must be gone before the handles it waits on are closed.
    if (thread_.joinable()) {
        thread_.join();
    }
    for (HANDLE* h : {&io_event_, &stop_event_}) {
        if (*h) {
            CloseHandle(*h);
        }
    }
    if (folder_ != INVALID_HANDLE_VALUE) {
        CloseHandle(folder_);
    }
}

void FolderWatch::run() {
    // DWORD-aligned, as the records require.
    std::vector<DWORD> buffer(16384);
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    constexpr DWORD kWhat =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = io_event_;
        ResetEvent(io_event_);
        if (!ReadDirectoryChangesW(folder_, buffer.data(), bytes, FALSE, kWhat, nullptr,
                                   &overlapped, nullptr)) {
            return;
        }
        // If both are signalled the lower index wins, so a finished read is reported before the
        // stop is seen.
        const HANDLE waits[2] = {io_event_, stop_event_};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD got = 0;
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(folder_, &overlapped);
            // Waits for the cancelled read to finish: until then the system may still write to
            // buffer and overlapped, which die with this function.
            GetOverlappedResult(folder_, &overlapped, &got, TRUE);
            return;
        }
        if (!GetOverlappedResult(folder_, &overlapped, &got, FALSE)) {
            return;
        }
        if (got == 0) {
            // Too much happened at once: the names are lost.
            touched_(std::string(kDataFile));
            touched_(std::string(kCategoriesFile));
            continue;
        }
        const auto* base = reinterpret_cast<const char*>(buffer.data());
        for (DWORD offset = 0;;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
            // FileNameLength counts bytes and the name has no terminator: 8 bytes give 4
            // characters.
            touched_(narrow(
                std::wstring_view(record->FileName, record->FileNameLength / sizeof(wchar_t))));
            if (record->NextEntryOffset == 0) {
                break;
            }
            offset += record->NextEntryOffset;
        }
    }
}

}  // namespace pellimo::win
