// The main window on Win32: its class, its size in logical pixels at any DPI, and the one
// instance of the application per user session.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pellimo::win {

// The window's class name doubles as the key a second start looks for.
inline constexpr wchar_t kWindowClass[] = L"com.pellimo.app";
// Posted to the window when work from another thread waits for the window's thread.
inline constexpr UINT kWakeMessage = WM_APP + 1;
// Posted to the owner when a notice window (show_notice_window) has closed.
inline constexpr UINT kNoticeClosedMessage = WM_APP + 2;

// What the window reports to its owner; called on the window's thread.
class WindowEvents {
  public:
    virtual void on_close_requested() = 0;  // the close button, Alt+F4, WM_CLOSE
    // The inner area's new size; `minimized` when the window went to the taskbar.
    virtual void on_resized(const RECT& client, bool minimized) = 0;
    virtual void on_moved() = 0;
    virtual void on_focused() = 0;        // the window got the keyboard focus
    virtual void on_wake() = 0;           // kWakeMessage
    virtual void on_notice_closed() = 0;  // kNoticeClosedMessage
    virtual void on_theme_changed() = 0;  // the system's apps went dark or light
    virtual void on_timer(UINT_PTR id) = 0;
    virtual void on_destroyed() = 0;
    // The session is about to end (logoff, shutdown, an update's restart): true lets it.
    virtual bool on_query_end_session() = 0;
    // The session ends (`ending`) or goes on after all. When this returns from an ending, the
    // process may be ended at any moment.
    virtual void on_end_session(bool ending) = 0;

  protected:
    ~WindowEvents() = default;
};

// Declares the process aware of each monitor's DPI: per-monitor v2 where Windows 10 offers it,
// else per-monitor (8.1), else system-wide (Vista). The manifest carries no DPI setting, so this
// must run before the first window is made.
void enable_dpi_awareness();

// The DPI the window is shown at (96 when it cannot be told).
UINT window_dpi(HWND window);

// `logical` pixels at `dpi`, rounded as Windows rounds.
int scale_for_dpi(int logical, UINT dpi);

// The outer window size whose client area is `client_width` × `client_height` physical pixels.
SIZE outer_size(HWND window, int client_width, int client_height, UINT dpi);

// The main window's size when not maximised (logical pixels of the inner area) and whether it
// is maximised, kept across runs in a small file of the application's data folder.
struct WindowState {
    int width = 0;
    int height = 0;
    bool maximized = false;
};
// The stored state, or nothing when the file is missing or holds no usable size.
std::optional<WindowState> load_window_state(const std::filesystem::path& file);
bool save_window_state(const std::filesystem::path& file, const WindowState& state);
// The window's state now (its normal size also while it is maximised or minimised).
WindowState window_state(HWND window);

// Registers the class (once) and creates the main window: title "Pellimo", the icon from the
// resources, background #fdfbf5, inner size 1100 × 740 logical pixels (or the size of `state`,
// maximised when it was) at the position Windows chooses, never smaller than 360 × 640 logical
// pixels, its title bar dark when the system's apps are. Shown and focused when `show`.
HWND create_main_window(WindowEvents* events, bool show,
                        const std::optional<WindowState>& state = std::nullopt);

// The page's alert, confirm or prompt as the application's own window beside `owner`, which it
// keeps from input while it is open: titled with the application's name, the page's message,
// 确定 and 取消 (an alert has 确定 only), a field for a prompt's text. A confirm starts with the
// focus on 取消; Enter answers the focused button, Escape cancels. Returns at once; `answered`
// is called once, with the prompt's text when accepted, when the user answers or the window is
// closed or destroyed (then as cancelled).
enum class DialogKind { Alert, Confirm, Prompt };
using DialogAnswered = std::function<void(bool accepted, const std::wstring& text)>;
HWND show_dialog_window(HWND owner, DialogKind kind, const std::wstring& message,
                        const std::wstring& default_text, DialogAnswered answered);

// True when the system's apps are set to dark.
bool apps_prefer_dark();

// Shows the title bar and the background behind the page dark when the system's apps are set to
// dark (again after the setting changed).
void follow_dark_mode(HWND window);

// Shows `text` in a small window of the application's own beside `owner`, with one button that
// closes it; the owner hears of its end (kNoticeClosedMessage). Returns at once: the window lives
// on its own until the user closes it, or until its owner goes.
HWND show_notice_window(HWND owner, const wchar_t* text);

// The running instance's main window, or null.
HWND find_running_window();

// Restores and raises the window of the instance already running.
void bring_forward(HWND window);

// One running instance per user session: the first start holds a named mutex.
class SingleInstance {
  public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another instance of this session holds the mutex already.
    bool first() const { return first_; }

  private:
    HANDLE mutex_ = nullptr;
    bool first_ = true;
};

}  // namespace pellimo::win
