/*
 * Creates and drives the program's native windows: the resizable main window, a small notice and
 * the page dialogs, along with DPI scaling, dark mode, the saved window size and the
 * single-instance check. Messages for the main window become calls on the WindowEvents object
 * handed over at creation, which has to stay alive until on_destroyed. Notices and dialogs return
 * as soon as they are shown and report back later, a notice by a message posted to its owner, a
 * dialog through its callback. Sizes are kept in logical units (96 per inch) and turned into
 * pixels only where a window is created or measured.
 */
#include "win/window.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_identity.h"
#include "win/resource_ids.h"
#include "win/text.h"

namespace pellimo::win {

namespace {

// Functions newer than the oldest Windows this runs on are looked up at run time.
template <class Function>
Function system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    // A module loaded here is not freed, so the returned pointer stays valid for the life of the
    // process. The search is limited to the system folder. The result is null when the module or
    // the function is missing, and callers test for that before the call.
    if (!handle) {
        handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return handle
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)))
               : nullptr;
}

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// Turns window messages into WindowEvents calls. The events pointer travels in the window's user
// data, set on WM_NCCREATE and cleared on WM_DESTROY. Messages outside that span, such as the
// WM_GETMINMAXINFO sent before WM_NCCREATE, find it null and get the system's default handling.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // No return here: WM_NCCREATE goes on to the default handler below, whose result lets the
    // creation continue.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* events = reinterpret_cast<WindowEvents*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!events) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
        // Returning 0 without DefWindowProcW keeps the window open. It is destroyed only if the
        // receiver of the request decides to do so.
        case WM_CLOSE:
            events->on_close_requested();
            return 0;
        case WM_SIZE: {
            RECT client{};
            GetClientRect(window, &client);
            events->on_resized(client, wparam == SIZE_MINIMIZED);
            return 0;
        }
        case WM_MOVE:
            events->on_moved();
            return 0;
        case WM_SETFOCUS:
            events->on_focused();
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = window_dpi(window);
            // The minimum is defined for the client area in logical units, but Windows wants the
            // limit for the whole window in pixels, so the frame is added after scaling.
            const SIZE least = outer_size(window, scale_for_dpi(core::kMinWidth, dpi),
                                          scale_for_dpi(core::kMinHeight, dpi), dpi);
            info->ptMinTrackSize = POINT{least.cx, least.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            // Windows suggests the rectangle that keeps the window's logical size.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETTINGCHANGE:
            // The parameter names the changed setting and can be null, so it is tested before it
            // is read as text. Other settings go straight to the default handler.
            if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) ==
                              L"ImmersiveColorSet") {
                follow_dark_mode(window);
                events->on_theme_changed();
            }
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_ERASEBKGND: {
            // The page's own background, light or dark, until the page has drawn.
            static const HBRUSH light = CreateSolidBrush(
                RGB(core::kBackground.red, core::kBackground.green, core::kBackground.blue));
            static const HBRUSH dark =
                CreateSolidBrush(RGB(core::kDarkBackground.red, core::kDarkBackground.green,
                                     core::kDarkBackground.blue));
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, apps_prefer_dark() ? dark : light);
            // Nonzero tells Windows that the background is already erased. The two brushes above
            // are created once and reused for each later erase.
            return 1;
        }
        case WM_TIMER:
            events->on_timer(static_cast<UINT_PTR>(wparam));
            return 0;
        case kWakeMessage:
            events->on_wake();
            return 0;
        // Posted by notice_proc when a notice owned by this window is destroyed.
        case kNoticeClosedMessage:
            events->on_notice_closed();
            return 0;
        // The answer here only allows or refuses the end of the session. WM_ENDSESSION follows
        // with the outcome, and its wparam is false when the session goes on after all.
        case WM_QUERYENDSESSION:
            return events->on_query_end_session() ? TRUE : FALSE;
        case WM_ENDSESSION:
            events->on_end_session(wparam != FALSE);
            return 0;
        case WM_DESTROY:
            // Cleared before the call, so the messages that still follow, WM_NCDESTROY among them,
            // no longer reach events and on_destroyed may be the last use of that object.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            events->on_destroyed();
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Registers the main window's class on the first call and returns the same atom afterwards. A
// failure is remembered too: later calls return 0 without another try.
ATOM register_class() {
    static const ATOM atom = [] {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        // Both icon sizes are loaded explicitly at the system's metrics, so Windows need not scale
        // one image for both the large and the small icon.
        wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(PELLIMO_ICON_ID),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(PELLIMO_ICON_ID),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = CreateSolidBrush(
            RGB(core::kBackground.red, core::kBackground.green, core::kBackground.blue));
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

}  // namespace

// Tries the newest interface first and falls back to older ones when a function is missing or
// refuses the setting. Call it before the first window is created, because the process's awareness
// is fixed from then on.
void enable_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using SetAwareness = HRESULT(WINAPI*)(int);
    using SetAware = BOOL(WINAPI*)();
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
    if (auto set_context =
            system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext");
        set_context && set_context(per_monitor_v2)) {
        return;
    }
    if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness");
        set_awareness && SUCCEEDED(set_awareness(2 /* PROCESS_PER_MONITOR_DPI_AWARE */))) {
        return;
    }
    // The last resort knows only one DPI for the whole system, so Windows itself scales the
    // window's picture on monitors with another DPI.
    if (auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
        set_aware();
    }
}

// Asks for the window's own DPI first. If that function is missing or returns 0 (an invalid
// window), the screen's DPI is used, and 96 if even that cannot be read. The result is therefore
// never 0, which window_state relies on when it divides by it.
UINT window_dpi(HWND window) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    if (auto get = system_function<GetDpiForWindow>(L"user32.dll", "GetDpiForWindow")) {
        if (const UINT dpi = get(window)) {
            return dpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// MulDiv multiplies in 64 bits and rounds to the nearest pixel: 88 logical units at 120 DPI give
// 88 * 120 / 96 = 110.
int scale_for_dpi(int logical, UINT dpi) {
    return MulDiv(logical, static_cast<int>(dpi), 96);
}

// Gives the whole window's size in pixels for a client area in pixels. With a null window it
// assumes the main window's styles. The width and height must be scaled by the caller, since dpi
// here affects only the thickness of the frame.
SIZE outer_size(HWND window, int client_width, int client_height, UINT dpi) {
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    RECT rect{0, 0, client_width, client_height};
    const DWORD style = window ? static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) : kStyle;
    const DWORD ex_style =
        window ? static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) : kExStyle;
    auto adjust = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (!(adjust && adjust(&rect, style, FALSE, ex_style, dpi))) {
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    // Adjusting moves the left and top edges below zero, so the size is the difference of the
    // edges and not right and bottom alone.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Creates the window hidden, gives it its size and colours, and only then shows it, so no wrongly
// sized window appears. Events can arrive before this returns, for example on_resized from the
// SetWindowPos call, so the receiver must be ready without the returned handle. Null means that
// the class or the window could not be made.
HWND create_main_window(WindowEvents* events, bool show, const std::optional<WindowState>& state) {
    if (!register_class()) {
        return nullptr;
    }
    const std::wstring title = widen(core::kWindowTitle);
    HWND window = CreateWindowExW(kExStyle, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), events);
    if (!window) {
        return nullptr;
    }
    // The default size is the system's; the inner size is ours, at the DPI of the monitor the
    // system placed the window on.
    const UINT dpi = window_dpi(window);
    // A saved size below the minimum is raised to it. Saved sizes are logical, so one of 1000
    // becomes 1500 pixels on a monitor at 144 DPI.
    const int width = state ? std::max(state->width, core::kMinWidth) : core::kDefaultWidth;
    const int height = state ? std::max(state->height, core::kMinHeight) : core::kDefaultHeight;
    const SIZE size =
        outer_size(window, scale_for_dpi(width, dpi), scale_for_dpi(height, dpi), dpi);
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    follow_dark_mode(window);
    if (show) {
        // The normal size was set above, so a window that starts maximized returns to the saved
        // size when it is restored. SW_SHOWDEFAULT follows the show command that the process was
        // started with.
        ShowWindow(window, state && state->maximized ? SW_SHOWMAXIMIZED : SW_SHOWDEFAULT);
        SetForegroundWindow(window);
        UpdateWindow(window);
    }
    return window;
}

namespace {

constexpr wchar_t kNoticeClass[] = L"com.pellimo.notice";
constexpr int kNoticeOk = 1;

// Runs a notice. The button and IDCANCEL destroy it here, and its close box does so through the
// default handler. All these ways meet in WM_DESTROY, so the owner is told in that one place.
LRESULT CALLBACK notice_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == kNoticeOk || LOWORD(wparam) == IDCANCEL) {
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            if (HWND owner = GetWindow(window, GW_OWNER)) {
                // Posted and not sent, so the owner handles it from its message loop and not in
                // the middle of the notice's destruction.
                PostMessageW(owner, kNoticeClosedMessage, 0, 0);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

namespace {

// The class of one of the host's own small windows (a notice, a page dialog): arrow cursor,
// the system's window colour behind it. 0 when it cannot be registered.
ATOM register_small_window_class(WNDPROC proc, const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

}  // namespace

// Shows a notice centred over its owner and returns at once. The owner is not disabled and goes on
// taking input. Null means that no notice was made, and then no kNoticeClosedMessage follows
// either.
HWND show_notice_window(HWND owner, const wchar_t* text) {
    static const ATOM atom = register_small_window_class(notice_proc, kNoticeClass);
    if (!atom) {
        return nullptr;
    }
    const UINT dpi = owner ? window_dpi(owner) : 96;
    const int margin = scale_for_dpi(16, dpi);
    const int width = scale_for_dpi(440, dpi);
    const int text_height = scale_for_dpi(120, dpi);
    const int button_width = scale_for_dpi(88, dpi);
    const int button_height = scale_for_dpi(28, dpi);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Three margins: above the text, between text and button, and below the button. At 96 DPI the
    // client height is 16 * 3 + 120 + 28 = 196, with the button's top at 16 * 2 + 120 = 152.
    RECT outer{0, 0, width, margin * 3 + text_height + button_height};
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT place{};
    if (owner) {
        GetWindowRect(owner, &place);
    }
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    const std::wstring title = widen(core::kWindowTitle);
    HWND notice =
        CreateWindowExW(WS_EX_DLGMODALFRAME, kNoticeClass, title.c_str(), style,
                        place.left + ((place.right - place.left) - outer_width) / 2,
                        place.top + ((place.bottom - place.top) - outer_height) / 2, outer_width,
                        outer_height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!notice) {
        return nullptr;
    }
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, margin,
                                 margin, width - 2 * margin, text_height, notice, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    HWND ok = CreateWindowExW(
        0, L"BUTTON", L"确定", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
        width - margin - button_width, margin * 2 + text_height, button_width, button_height,
        notice, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeOk)), GetModuleHandleW(nullptr),
        nullptr);
    // A control that could not be created is skipped, and the notice is still shown.
    for (HWND child : {label, ok}) {
        if (child) {
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    ShowWindow(notice, SW_SHOWNORMAL);
    if (ok) {
        SetFocus(ok);
    }
    return notice;
}

namespace {

// Larger than any screen; a bigger stored value is a broken file, not a size to restore.
constexpr int kMaxSide = 16384;
constexpr wchar_t kStateGroup[] = L"window";

}  // namespace

// Reads the size that save_window_state wrote, or nothing when the file is missing or the size is
// unusable. Pass a full path: the profile functions look for a bare file name in the Windows
// folder.
std::optional<WindowState> load_window_state(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    WindowState state;
    // A missing key reads as 0, which the range check below rejects, so a file with only one of
    // the two sides restores nothing. A missing maximized key just means not maximized.
    state.width = static_cast<int>(GetPrivateProfileIntW(kStateGroup, L"width", 0, file.c_str()));
    state.height = static_cast<int>(GetPrivateProfileIntW(kStateGroup, L"height", 0, file.c_str()));
    state.maximized = GetPrivateProfileIntW(kStateGroup, L"maximized", 0, file.c_str()) != 0;
    if (state.width <= 0 || state.height <= 0 || state.width > kMaxSide ||
        state.height > kMaxSide) {
        return std::nullopt;
    }
    return state;
}

// Writes the three keys that load_window_state reads and returns true only if each write
// succeeded. An error in creating the folder is not checked by itself, since the writes then fail
// and give false.
bool save_window_state(const std::filesystem::path& file, const WindowState& state) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto put = [&file](const wchar_t* key, int value) {
        return WritePrivateProfileStringW(kStateGroup, key, std::to_wstring(value).c_str(),
                                          file.c_str()) != FALSE;
    };
    return put(L"width", state.width) && put(L"height", state.height) &&
           put(L"maximized", state.maximized ? 1 : 0);
}

// Measures what create_main_window needs to restore the window: the logical client size in its
// normal state, even while it is maximized or minimized. If the placement cannot be read, a
// default WindowState is returned.
WindowState window_state(HWND window) {
    WindowState state;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) {
        return state;
    }
    const UINT dpi = window_dpi(window);
    // The outer size of an empty client area is the frame alone. Taking it off and scaling back
    // reverses create_main_window: at 144 DPI, a window 1222 pixels wide with a frame of 22 gives
    // 1200 * 96 / 144 = 800.
    const SIZE frame = outer_size(window, 0, 0, dpi);
    const RECT& normal = placement.rcNormalPosition;
    state.width = MulDiv(normal.right - normal.left - frame.cx, 96, static_cast<int>(dpi));
    state.height = MulDiv(normal.bottom - normal.top - frame.cy, 96, static_cast<int>(dpi));
    // A minimized window counts as maximized if restoring it would maximize it.
    state.maximized =
        placement.showCmd == SW_SHOWMAXIMIZED ||
        (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
    return state;
}

// The registry value is 1 for light and 0 for dark. If it is missing or is not a DWORD, the answer
// is light.
bool apps_prefer_dark() {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return false;
    }
    return light == 0;
}

void follow_dark_mode(HWND window) {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    // The result of the call is ignored: where the system does not know the attribute, the title
    // bar simply keeps its usual colours.
    if (auto set = system_function<SetAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute")) {
        const BOOL dark = apps_prefer_dark() ? TRUE : FALSE;
        // DWMWA_USE_IMMERSIVE_DARK_MODE
        set(window, 20, &dark, sizeof dark);
    }
    // Asks for the background to be erased again, so WM_ERASEBKGND paints it with the brush for
    // the current mode.
    InvalidateRect(window, nullptr, TRUE);
}

namespace {

constexpr wchar_t kDialogClass[] = L"com.pellimo.dialog";
constexpr int kDialogField = 100;

// What an open dialog must remember. It hangs on the window's user data and belongs to the window,
// which deletes it in WM_DESTROY. The callback is emptied once it has been used, and that marks
// the dialog as answered.
struct DialogState {
    HWND owner = nullptr;
    DialogKind kind = DialogKind::Alert;
    DialogAnswered answered;
    HWND field = nullptr;
};

// Delivers the answer at most once, however many closing paths lead here. The text is filled only
// for an accepted prompt and is empty otherwise. An empty callback counts as already answered and
// returns before the owner is enabled again, so a dialog needs a real callback.
void answer(HWND window, DialogState* state, bool accepted) {
    if (!state->answered) {
        return;
    }
    std::wstring text;
    if (accepted && state->field) {
        // One extra place is for the terminating null that GetWindowTextW writes: five characters
        // need a buffer of six, and the second resize cuts it back to the five copied.
        text.resize(static_cast<std::size_t>(GetWindowTextLengthW(state->field)) + 1);
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(state->field, text.data(), static_cast<int>(text.size()))));
    }
    // The callback is taken out of the state before it runs, so a nested call, say from a
    // WM_DESTROY that it causes, finds nothing left to answer. The state is not touched after the
    // callback has run.
    auto answered = std::move(state->answered);
    state->answered = nullptr;
    // The owner takes input again before this window goes, so the focus returns to it.
    if (state->owner) {
        EnableWindow(state->owner, TRUE);
    }
    (void)window;
    answered(accepted, text);
}

// Runs an alert, a confirm or a prompt. The state is null while the window is being created and
// after WM_DESTROY, hence the tests. OK and Cancel answer before the window is destroyed, while
// the prompt's text can still be read.
LRESULT CALLBACK dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_COMMAND:
            // The edit field also sends WM_COMMAND for its own notifications, under the id
            // kDialogField, and these fall through without effect.
            if (state && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
                answer(window, state, LOWORD(wparam) == IDOK);
                DestroyWindow(window);
            }
            return 0;
        case WM_CLOSE:
            if (state) {
                answer(window, state, false);
            }
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            if (state) {
                // Catches a dialog that goes without a choice, for instance when its owner is
                // destroyed: it is answered as refused. After a normal choice this call does
                // nothing.
                answer(window, state, false);
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                delete state;
            }
            return 0;
        case DM_GETDEFID:
            // Enter in the prompt's field accepts; a confirm's default is 取消.
            return MAKELRESULT(state && state->kind == DialogKind::Confirm ? IDCANCEL : IDOK,
                               DC_HASDEFID);
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

// Shows a dialog and returns without waiting. The choice comes later through answered, on the
// thread that runs the window's messages. If null is returned, the callback is not called and the
// owner has not been disabled.
HWND show_dialog_window(HWND owner, DialogKind kind, const std::wstring& message,
                        const std::wstring& default_text, DialogAnswered answered) {
    static const ATOM atom = register_small_window_class(dialog_proc, kDialogClass);
    if (!atom) {
        return nullptr;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const UINT dpi = owner ? window_dpi(owner) : 96;
    const int margin = scale_for_dpi(16, dpi);
    const int width = scale_for_dpi(420, dpi);
    const int text_height = scale_for_dpi(72, dpi);
    const int field_height = kind == DialogKind::Prompt ? scale_for_dpi(26, dpi) : 0;
    const int button_width = scale_for_dpi(88, dpi);
    const int button_height = scale_for_dpi(28, dpi);
    // The field and the margin under it count only for a prompt. At 96 DPI the buttons start at 16
    // + 72 + 16 = 104 for an alert or a confirm, and at 16 + 72 + 26 + 16 + 16 = 146 for a prompt.
    const int buttons_top =
        margin + text_height + (field_height ? field_height + margin : 0) + margin;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT outer{0, 0, width, buttons_top + button_height + margin};
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT place{};
    if (owner) {
        GetWindowRect(owner, &place);
    }
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    const std::wstring title = widen(core::kWindowTitle);
    HWND window =
        CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kDialogClass, title.c_str(),
                        style, place.left + ((place.right - place.left) - outer_width) / 2,
                        place.top + ((place.bottom - place.top) - outer_height) / 2, outer_width,
                        outer_height, owner, nullptr, instance, nullptr);
    if (!window) {
        return nullptr;
    }
    // Allocated only once the window exists, so the early returns above have nothing to free. From
    // the next line on, the window owns it.
    auto* state = new DialogState{owner, kind, std::move(answered), nullptr};
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    std::vector<HWND> children;
    children.push_back(CreateWindowExW(
        0, L"STATIC", message.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, margin, margin,
        width - 2 * margin, text_height, window, nullptr, instance, nullptr));
    if (kind == DialogKind::Prompt) {
        state->field = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", default_text.c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, margin, margin * 2 + text_height,
            width - 2 * margin, field_height, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDialogField)), instance, nullptr);
        children.push_back(state->field);
    }
    const bool two_buttons = kind != DialogKind::Alert;
    // A confirm's default is 取消: Enter on its own never confirms what the page asks.
    const bool cancel_first = kind == DialogKind::Confirm;
    // With two buttons, this one moves left by a button's width and half a margin: at 96 DPI it
    // stands at 220 and Cancel at 316. On its own it takes the place at 316.
    HWND ok = CreateWindowExW(
        0, L"BUTTON", L"确定",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (cancel_first ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON),
        width - margin - button_width - (two_buttons ? button_width + margin / 2 : 0), buttons_top,
        button_width, button_height, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
        instance, nullptr);
    children.push_back(ok);
    HWND cancel = nullptr;
    if (two_buttons) {
        cancel = CreateWindowExW(
            0, L"BUTTON", L"取消",
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (cancel_first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
            width - margin - button_width, buttons_top, button_width, button_height, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
        children.push_back(cancel);
    }
    for (HWND child : children) {
        if (child) {
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    // Disabling the owner is what makes the dialog modal. It comes after the controls are made,
    // and answer undoes it.
    if (owner) {
        EnableWindow(owner, FALSE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    // The focus goes to the prompt's field, to Cancel in a confirm and to OK in an alert, in line
    // with the default button.
    SetFocus(state->field ? state->field : cancel_first ? cancel : ok);
    if (state->field) {
        // Selects the whole default text, so typing replaces it.
        SendMessageW(state->field, EM_SETSEL, 0, -1);
    }
    return window;
}

// Finds a main window by its class, whatever its title, and gives null if there is none. The
// search covers this process as well, so it tells of another instance only before this one has
// created its own window.
HWND find_running_window() {
    return FindWindowW(kWindowClass, nullptr);
}

void bring_forward(HWND window) {
    if (!window) {
        return;
    }
    // SW_RESTORE brings a minimized window back to its earlier state, maximized or normal. On a
    // window that is not minimized it would undo maximizing, so SW_SHOW is used there, which also
    // reveals a hidden one.
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    } else {
        ShowWindow(window, SW_SHOW);
    }
    SetForegroundWindow(window);
}

SingleInstance::SingleInstance() {
    // Local\ keeps instances of different users (fast user switching) apart.
    mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\com.pellimo.app");
    // The existence of the name is the signal; nobody takes ownership of the mutex. GetLastError
    // must directly follow CreateMutexW, which returns a valid handle even when the name already
    // exists. If no mutex can be created at all, this instance counts as the first.
    first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS);
}

// The name disappears when its last handle is closed, so the object has to live as long as the
// instance should be noticed by others.
SingleInstance::~SingleInstance() {
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

}  // namespace pellimo::win
