#include "win/win_file_layer.h"

#include <windows.h>

#include <random>
#include <string>
#include <thread>

#include "win/text.h"

namespace pellimo {

namespace win {

namespace {

// Errors that mean "someone else has the file open right now", which pass by themselves.
bool is_transient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// An absent folder counts as a missing file, so reading from a folder that was not made yet gives
// Missing rather than Failed.
bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Picks Missing or Failed from the error code. The write steps build their Failed outcomes
// directly, so an absent target folder gives Failed there.
FileOutcome failure(const char* what, const std::filesystem::path& path, DWORD error) {
    return FileOutcome{
        is_missing(error) ? FileOutcome::Status::Missing : FileOutcome::Status::Failed,
        std::string(what) + " " + path_text(path) + ": " + error_text(error)};
}

// Runs `step` (which returns a Win32 error, 0 for success) until it succeeds, fails for good, or
// the retry budget is spent. Returns the last error.
template <class Step>
DWORD with_retries(const RetryPolicy& retry, Step step) {
    auto delay = retry.first_delay;
    DWORD error = 0;
    // With the default policy the eight tries are separated by waits of 20, 40, 80, 160, 320, 400
    // and 400 ms, 1.42 s in all. The step runs at least once, even with an attempts value of zero,
    // and no wait follows the last try.
    for (int attempt = 1;; ++attempt) {
        error = step();
        if (error == 0 || !is_transient(error) || attempt >= retry.attempts) {
            return error;
        }
        std::this_thread::sleep_for(delay);
        delay = std::min(delay * 2, retry.longest_delay);
    }
}

// Owns one Win32 handle and closes it on leaving scope. Copying is deleted because two owners
// would close the same handle twice.
class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    // Closes now; false when closing failed (the last chance to learn of a failed write).
    bool close_now() {
        const bool ok = CloseHandle(h_) != 0;
        // Cleared even when closing failed, so that the destructor does not close the same handle
        // again.
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

// Empty data succeeds without a call to WriteFile, which leaves a newly created file empty.
bool write_all(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces: 2.5 GiB becomes 1
        // GiB, 1 GiB and 0.5 GiB.
        const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        // A write that reports success but moves no bytes counts as a failure; otherwise the loop
        // would never end.
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

// Temporary files of `file` are named ".<file name>.tmp-" and something after it.
std::wstring temporary_prefix(const std::filesystem::path& file) {
    // For "a.json" this gives ".a.json.tmp-". temporary_name and remove_stale_temporaries must
    // agree on it, or leftovers would not be found.
    return L"." + file.filename().native() + L".tmp-";
}

// A new temporary name beside `file`, ending in random characters: names a later run could
// predict (a process id and a counter) may be taken by the files of a crashed run.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr wchar_t kChars[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::wstring suffix(12, L' ');
    for (wchar_t& c : suffix) {
        // The array size counts the terminating null, so one is taken off: the index runs from 0
        // to 61 over 62 characters.
        c = kChars[random() % (sizeof kChars / sizeof kChars[0] - 1)];
    }
    // The same folder means the same volume, which the later MoveFileExW needs: without
    // MOVEFILE_COPY_ALLOWED it refuses to move between volumes.
    return file.parent_path() / (temporary_prefix(file) + suffix);
}

}  // namespace

FileOutcome WinFileLayer::read_file(const std::filesystem::path& path, std::string& out) {
    HANDLE raw = INVALID_HANDLE_VALUE;
    const DWORD open_error = with_retries(retry_, [&] {
        // Others may keep reading, writing or replacing the file while we read it.
        raw = CreateFileW(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return raw == INVALID_HANDLE_VALUE ? GetLastError() : DWORD{0};
    });
    if (open_error != 0) {
        return failure("cannot read", path, open_error);
    }
    Handle file(raw);
    // A pipe or a device of that name is not a store; reading it could wait for ever.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot read " + path_text(path) + ": not a regular file"};
    }
    // Until here `out` keeps its old content, so a failed open leaves it untouched. A failure in
    // the loop below leaves the part read so far.
    out.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            return failure("cannot read", path, GetLastError());
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            return FileOutcome::success();
        }
        out.append(buffer, got);
    }
}

namespace {

// The file a symbolic link at `path` finally leads to; `path` itself when it is not a link or
// leads to nothing yet. False when the link cannot be followed.
bool resolve_links(const std::filesystem::path& path, std::filesystem::path& out, DWORD& error) {
    out = path;
    // Only a symbolic link: other reparse points (a synchronised folder's placeholders) are
    // files of their own, written in place.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return true;
    }
    FindClose(search);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        found.dwReserved0 != IO_REPARSE_TAG_SYMLINK) {
        return true;
    }
    // Opened through the link (no FILE_FLAG_OPEN_REPARSE_POINT), asking for nothing but its
    // name, so another program's lock on the file does not stand in the way.
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD open_error = GetLastError();
        if (open_error == ERROR_FILE_NOT_FOUND || open_error == ERROR_PATH_NOT_FOUND) {
            return true;  // a link to a file not made yet
        }
        error = open_error;
        return false;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                  static_cast<DWORD>(final_path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            error = GetLastError();
            return false;
        }
        if (n < final_path.size()) {
            final_path.resize(n);
            break;
        }
        final_path.resize(n + 1);
    }
    out = final_path;
    return true;
}

}  // namespace

FileOutcome WinFileLayer::replace_file(const std::filesystem::path& link, std::string_view data) {
    // Through a link: the file it points to is replaced and the link stays, so a store linked
    // into another folder (a synchronised one, say) stays linked.
    std::filesystem::path path;
    DWORD link_error = 0;
    if (!resolve_links(link, path, link_error)) {
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot write " + path_text(link) + ": " + error_text(link_error)};
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot write " + path_text(path) + ": not a regular file"};
    }
    std::filesystem::path temp;
    {
        HANDLE raw = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
            temp = temporary_name(path);
            raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
                break;
            }
        }
        Handle file(raw);
        if (!file.valid()) {
            return FileOutcome{FileOutcome::Status::Failed, "cannot create " + path_text(temp) +
                                                                ": " + error_text(GetLastError())};
        }
        bool ok = write_all(file.get(), data) && FlushFileBuffers(file.get());
        DWORD error = ok ? 0 : GetLastError();
        if (!file.close_now() && ok) {
            ok = false;
            error = GetLastError();
        }
        if (!ok) {
            DeleteFileW(temp.c_str());
            return FileOutcome{FileOutcome::Status::Failed,
                               "cannot write " + path_text(path) + ": " + error_text(error)};
        }
    }
    // One step from the old content to the new; write-through so that the move itself is on
    // the disk when this returns.
    const DWORD move_error = with_retries(retry_, [&] {
        return MoveFileExW(temp.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? DWORD{0}
                   : GetLastError();
    });
    if (move_error != 0) {
        DeleteFileW(temp.c_str());
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot write " + path_text(path) + ": " + error_text(move_error)};
    }
    return FileOutcome::success();
}

FileOutcome WinFileLayer::copy_to_backup(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
    std::string content;
    FileOutcome read = read_file(from, content);
    if (!read.ok()) {
        return read;
    }
    // Going through replace_file keeps the previous backup in place until the new one is
    // completely written.
    return replace_file(to, content);
}

FileOutcome WinFileLayer::copy_to_new_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    std::string content;
    // Reading comes before creating, so a missing or unreadable source leaves no empty file at
    // `to`.
    FileOutcome read = read_file(from, content);
    if (!read.ok()) {
        return read;
    }
    // CREATE_NEW: a file of that name is never overwritten.
    Handle file(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        // Exists is kept apart from Failed so that the caller can tell a taken name from a real
        // error.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return FileOutcome{FileOutcome::Status::Exists, path_text(to) + " exists"};
        }
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot create " + path_text(to) + ": " + error_text(error)};
    }
    bool ok = write_all(file.get(), content) && FlushFileBuffers(file.get());
    DWORD error = ok ? 0 : GetLastError();
    if (!file.close_now() && ok) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        // CREATE_NEW succeeded, so this call made the file, and deleting the incomplete copy
        // cannot remove someone else's.
        DeleteFileW(to.c_str());
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot write " + path_text(to) + ": " + error_text(error)};
    }
    return FileOutcome::success();
}

void WinFileLayer::remove_stale_temporaries(const std::filesystem::path& path) {
    std::filesystem::path target;
    DWORD error = 0;
    if (resolve_links(path, target, error) && target != path) {
        remove_stale_temporaries(target);
    }
    const std::wstring prefix = temporary_prefix(path);
    const std::wstring pattern = (path.parent_path() / (prefix + L"*")).native();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            DeleteFileW((path.parent_path() / name).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

FileOutcome WinFileLayer::make_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The error code decides, not the return value, which is also false when the directory already
    // exists.
    if (ec) {
        return FileOutcome{FileOutcome::Status::Failed,
                           "cannot create " + path_text(dir) + ": " + ec.message()};
    }
    return FileOutcome::success();
}

}  // namespace win

std::unique_ptr<FileLayer> make_native_file_layer() {
    return std::make_unique<win::WinFileLayer>();
}

}  // namespace pellimo
