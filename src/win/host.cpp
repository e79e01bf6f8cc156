#include "win/host.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/app_identity.h"
#include "core/download_names.h"
#include "win/bridge_script.h"
#include "win/handlers.h"
#include "win/known_folders.h"
#include "win/page_resource.h"
#include "win/text.h"
#include "win/web_message.h"

namespace pellimo {

std::unique_ptr<Application> make_application() {
    return std::make_unique<win::Host>();
}

}  // namespace pellimo

namespace pellimo::win {

using namespace webview2;

namespace {

// The program's lines (a fatal start-up failure, warnings) are UTF-8, often with a path or a
// system message in Chinese: the console shows them as UTF-8 while the program runs, whatever
// its code page, and gets its own code page back at the end.
struct ConsoleUtf8 {
    UINT before = GetConsoleOutputCP();
    ConsoleUtf8() {
        if (before != 0 && before != CP_UTF8) {
            SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~ConsoleUtf8() {
        if (before != 0 && before != CP_UTF8) {
            SetConsoleOutputCP(before);
        }
    }
} console_utf8;

// Timer ids belong to one window; on_timer() ignores every other id.
constexpr UINT_PTR kCloseTimer = 1;
// COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: a navigation this host refused, or one that
// a newer navigation replaced. Neither is a failure of the page.
constexpr int kNavigationCanceled = 14;

// The console's close button, Ctrl+C, logoff and shutdown arrive on a thread of their own. The
// handler asks the window to close like its close button does, then holds that thread until the
// page's last writes are on disk: when it returns, Windows ends the process.
std::atomic<HWND> console_window{nullptr};
// Manual-reset, so once run() has set it, a handler that starts waiting late passes at once. Null
// when it could not be created, and both sides then skip it.
HANDLE finished_event = nullptr;

// Runs outside the window's thread, so it touches no Host member: it reads the atomic handle and
// posts a message. finished_event needs no lock because run() creates it before registering this
// function.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            HWND window = console_window.load();
            if (window) {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
            // The core's own limit plus two seconds of slack, in milliseconds: a limit of 5 s
            // would give 5000 + 2000 = 7000.
            const DWORD limit =
                static_cast<DWORD>(std::chrono::milliseconds(core::kCloseTimeLimit).count()) + 2000;
            if (finished_event) {
                WaitForSingleObject(finished_event, limit);
            }
            // TRUE marks the event as handled. With FALSE, Ctrl+C would go on to the default
            // handler, which ends the process at once.
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Owns a string the engine allocated with CoTaskMemAlloc.
class CoString {
  public:
    // CoTaskMemFree accepts null, so a getter that failed and stored nothing needs no special
    // case.
    ~CoString() { CoTaskMemFree(text_); }
    // For one getter call per object: a second call would overwrite the pointer and leak the first
    // string.
    LPWSTR* out() { return &text_; }
    std::wstring_view view() const {
        // A string that was never filled in reads as empty. The view points into the engine's
        // buffer and must not outlive this object.
        return text_ ? std::wstring_view(text_) : std::wstring_view();
    }

  private:
    LPWSTR text_ = nullptr;
};

// Drops one reference and clears the caller's pointer, so a second call on the same variable does
// nothing. release_engine() depends on that, as it can run both from on_destroyed() and from the
// destructor.
template <class T>
void release(T*& object) {
    if (object) {
        object->vtbl->Release(object);
        object = nullptr;
    }
}

// An HRESULT is signed; the cast keeps its 32 bits and only changes the type to the one
// error_text() is called with.
std::string describe(const char* what, HRESULT hr) {
    return std::string(what) + ": " + error_text(static_cast<DWORD>(hr));
}

core::NavigationKind kind_of(BOOL user_initiated) {
    return user_initiated ? core::NavigationKind::LinkClicked : core::NavigationKind::Other;
}

}  // namespace

Host::Host() : HostCore(core::PageAddress{kPageOrigin, kPageUri}) {
    set_event_thread(
        [events = events_](std::function<void()> work) { events->post(std::move(work)); });
}

// The order matters: the store is drained while its callbacks can still use this object, the
// engine is closed while its parent window exists, and the loader is unloaded last.
Host::~Host() {
    // Answers still to come from the store's thread use this object: let them arrive first.
    if (phase() != core::Phase::Idle || window_) {
        // run() creates the window after open_store(), so a window proves there is a store to
        // drain. With no window and the phase still Idle, the store may never have been opened.
        store().drain();
    }
    console_window.store(nullptr);
    release_engine();
    if (window_) {
        DestroyWindow(window_);
    }
    if (loader_) {
        FreeLibrary(loader_);
    }
}

int Host::run() {
    enable_dpi_awareness();
    SingleInstance instance;
    if (!instance.first()) {
        // Two instances would overwrite each other's store files; the user gets the first one.
        bring_forward(find_running_window());
        return 0;
    }

    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        throw StartupError(describe("cannot initialise COM", com));
    }
    struct ComScope {
        ~ComScope() { CoUninitialize(); }
    } com_scope;

    // The loader first: without it there is nothing to show, so no window flashes up.
    const std::filesystem::path exe_dir = [] {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        return std::filesystem::path(path).parent_path();
    }();
    // Only the copy beside the executable: a loader found elsewhere on the search path could be
    // anyone's.
    const auto loader_path = exe_dir / L"WebView2Loader.dll";
    loader_ = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader_) {
        throw StartupError("cannot load " + path_text(loader_path) + ": " +
                           error_text(GetLastError()));
    }
    create_environment_ = reinterpret_cast<CreateEnvironmentWithOptions>(reinterpret_cast<void*>(
        GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create_environment_) {
        throw StartupError("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    }

    const std::filesystem::path documents = documents_dir();
    open_store(documents, web_data_dir());
    // Other programs (a sync client above all) replace the store files while the page runs.
    documents_watch_ =
        std::make_unique<FolderWatch>(documents, [this, events = events_](const std::string& name) {
            events->post([this, name] { documents_touched(name); });
        });
    download_folder_ = download_dir();
    page_ = load_page();

    finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    window_state_file_ = web_data_dir() / L"window.ini";
    window_ = create_main_window(this, true, load_window_state(window_state_file_));
    if (!window_) {
        throw StartupError("cannot create the window: " + error_text(GetLastError()));
    }
    console_window.store(window_);
    wake_window_.store(window_);
    events_->set_window(window_);
    SetConsoleCtrlHandler(on_console_event, TRUE);

    start_engine();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Enter and Escape in the host's own small windows.
        if (HWND active = GetActiveWindow();
            active && active != window_ && IsDialogMessageW(active, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    console_window.store(nullptr);
    if (finished_event) {
        SetEvent(finished_event);
    }
    if (!startup_error_.empty()) {
        throw StartupError(startup_error_);
    }
    return exit_status();
}

// First link of the chain. It returns before the environment exists; the result reaches
// on_environment() through the message loop.
void Host::start_engine() {
    const auto data_dir = web_data_dir();
    auto* handler =
        Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>::create(kIID_CreateEnvironmentCompletedHandler,
                                                   [this](HRESULT result,
                                                          ICoreWebView2Environment* environment) {
                                                       return on_environment(result, environment);
                                                   });
    // The first null selects the installed runtime rather than a folder with a fixed version, the
    // second the default options. data_dir is where the engine keeps its profile.
    const HRESULT hr = create_environment_(nullptr, data_dir.c_str(), nullptr, handler->get());
    // Drops this function's reference; the engine holds its own while the callback is pending.
    // Done before the check so that both outcomes release it. The handlers further down follow the
    // same pattern.
    handler->release();
    if (FAILED(hr)) {
        // Most often the runtime is not installed (ERROR_FILE_NOT_FOUND).
        fail(describe("cannot start the WebView2 runtime", hr));
    }
}

// Second link: keeps the environment, which on_resource() needs later to build responses, and asks
// for a controller inside the window. It returns S_OK after a failure too, since fail() has
// already dealt with it.
HRESULT Host::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        // E_POINTER stands for a call that reported success but delivered no object, so the
        // message does not describe a success code.
        fail(describe("cannot start the WebView2 runtime", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    if (!window_) {
        return S_OK;  // closed meanwhile
    }
    environment_ = environment;
    // The argument is only lent for the length of the callback; keeping it takes a reference of
    // our own, which release_engine() gives back.
    environment_->vtbl->AddRef(environment_);
    auto* handler =
        Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                ICoreWebView2Controller*>::create(kIID_CreateControllerCompletedHandler,
                                                  [this](HRESULT result,
                                                         ICoreWebView2Controller* controller) {
                                                      return on_controller(result, controller);
                                                  });
    const HRESULT hr =
        environment_->vtbl->CreateCoreWebView2Controller(environment_, window_, handler->get());
    handler->release();
    if (FAILED(hr)) {
        fail(describe("cannot create the web view", hr));
    }
    return S_OK;
}

// Third link: keeps the controller, fetches the view from it and sets it up. The window can be
// closed while the engine is still working, hence the check of window_ before anything is stored.
HRESULT Host::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail(describe("cannot create the web view", FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    if (!window_) {
        return S_OK;
    }
    controller_ = controller;
    controller_->vtbl->AddRef(controller_);
    // Unlike the controller argument, view_ arrives with a reference that is already ours, so
    // there is no AddRef here.
    const HRESULT hr = controller_->vtbl->get_CoreWebView2(controller_, &view_);
    if (FAILED(hr) || !view_) {
        fail(describe("cannot reach the web view", FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    configure_view();
    return S_OK;
}

void Host::configure_view() {
    on_theme_changed();
    RECT client{};
    GetClientRect(window_, &client);
    controller_->vtbl->put_Bounds(controller_, client);
    controller_->vtbl->put_IsVisible(controller_, TRUE);

    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->vtbl->get_Settings(view_, &settings)) && settings) {
        settings->vtbl->put_IsWebMessageEnabled(settings, TRUE);
        // The page's confirm and prompt are the host's own windows (ScriptDialogOpening).
        settings->vtbl->put_AreDefaultScriptDialogsEnabled(settings, FALSE);
        settings->vtbl->put_AreDevToolsEnabled(settings, FALSE);
        // The page has its own sizes; Ctrl+wheel and Ctrl+plus do not zoom it.
        settings->vtbl->put_IsZoomControlEnabled(settings, FALSE);
        settings->vtbl->put_IsStatusBarEnabled(settings, FALSE);
        settings->vtbl->put_AreHostObjectsAllowed(settings, FALSE);
        // No find bar, print preview, reload or history keys of the browser: the page has its
        // own find and its own print (Ctrl+P), and it is never reloaded from under its edits.
        ICoreWebView2Settings3* settings3 = nullptr;
        if (SUCCEEDED(settings->vtbl->QueryInterface(settings, kIID_ICoreWebView2Settings3,
                                                     reinterpret_cast<void**>(&settings3))) &&
            settings3) {
            settings3->vtbl->put_AreBrowserAcceleratorKeysEnabled(settings3, FALSE);
            release(settings3);
        }
        release(settings);
    }
    // A file dropped from elsewhere opens nothing; the page takes its own drops.
    ICoreWebView2Controller4* controller4 = nullptr;
    if (SUCCEEDED(controller_->vtbl->QueryInterface(controller_, kIID_ICoreWebView2Controller4,
                                                    reinterpret_cast<void**>(&controller4))) &&
        controller4) {
        controller4->vtbl->put_AllowExternalDrop(controller4, FALSE);
        release(controller4);
    }

    EventRegistrationToken token{};
    using NavStart = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>;
    auto* starting =
        NavStart::create(kIID_NavigationStartingEventHandler,
                         [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                             return on_navigation_starting(a);
                         });
    view_->vtbl->add_NavigationStarting(view_, starting->get(), &token);
    // Frames of the page follow the same rule as the page itself.
    view_->vtbl->add_FrameNavigationStarting(view_, starting->get(), &token);
    starting->release();

    auto* completed = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                              ICoreWebView2NavigationCompletedEventArgs*>::
        create(kIID_NavigationCompletedEventHandler,
               [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
                   return on_navigation_completed(a);
               });
    view_->vtbl->add_NavigationCompleted(view_, completed->get(), &token);
    completed->release();

    // Right clicks: editable text and selections keep the editing items of the engine's menu,
    // nothing else gets one. A runtime older than the event shows the engine's menu.
    ICoreWebView2_11* view11 = nullptr;
    if (SUCCEEDED(view_->vtbl->QueryInterface(view_, kIID_ICoreWebView2_11,
                                              reinterpret_cast<void**>(&view11))) &&
        view11) {
        auto* menu = Handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2ContextMenuRequestedEventArgs*>::
            create(kIID_ContextMenuRequestedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* a) {
                       return on_context_menu(a);
                   });
        view11->vtbl->add_ContextMenuRequested(view11, menu->get(), &token);
        menu->release();
        release(view11);
    }

    auto* dialog = Handler<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                           ICoreWebView2ScriptDialogOpeningEventArgs*>::
        create(kIID_ScriptDialogOpeningEventHandler,
               [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* a) {
                   return on_script_dialog(a);
               });
    view_->vtbl->add_ScriptDialogOpening(view_, dialog->get(), &token);
    dialog->release();

    // The page names the open note in its title; the window shows it, or the application's name.
    auto* title =
        Handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>::create(
            kIID_DocumentTitleChangedEventHandler, [this](ICoreWebView2* sender, IUnknown*) {
                CoString text;
                if (window_ && sender &&
                    SUCCEEDED(sender->vtbl->get_DocumentTitle(sender, text.out()))) {
                    const std::wstring shown =
                        text.view().empty() ? widen(core::kWindowTitle) : std::wstring(text.view());
                    SetWindowTextW(window_, shown.c_str());
                }
                return S_OK;
            });
    view_->vtbl->add_DocumentTitleChanged(view_, title->get(), &token);
    title->release();

    auto* new_window = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2NewWindowRequestedEventArgs*>::
        create(kIID_NewWindowRequestedEventHandler,
               [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
                   return on_new_window(a);
               });
    view_->vtbl->add_NewWindowRequested(view_, new_window->get(), &token);
    new_window->release();

    auto* message = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>::
        create(kIID_WebMessageReceivedEventHandler,
               [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                   return on_web_message(a);
               });
    view_->vtbl->add_WebMessageReceived(view_, message->get(), &token);
    message->release();

    auto* resource = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2WebResourceRequestedEventArgs*>::
        create(kIID_WebResourceRequestedEventHandler,
               [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                   return on_resource(a);
               });
    view_->vtbl->add_WebResourceRequested(view_, resource->get(), &token);
    resource->release();
    const std::wstring filter = widen(kPageOrigin) + L"/*";
    view_->vtbl->AddWebResourceRequestedFilter(view_, filter.c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    auto* failed = Handler<
        ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
        ICoreWebView2ProcessFailedEventArgs*>::create(kIID_ProcessFailedEventHandler,
                                                      [this](
                                                          ICoreWebView2*,
                                                          ICoreWebView2ProcessFailedEventArgs* a) {
                                                          return on_process_failed(a);
                                                      });
    view_->vtbl->add_ProcessFailed(view_, failed->get(), &token);
    failed->release();

    // Downloads: a runtime older than the download events keeps its own naming.
    ICoreWebView2_4* view4 = nullptr;
    if (SUCCEEDED(view_->vtbl->QueryInterface(view_, kIID_ICoreWebView2_4,
                                              reinterpret_cast<void**>(&view4))) &&
        view4) {
        auto* download = Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>::
            create(kIID_DownloadStartingEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) {
                       return on_download(a);
                   });
        view4->vtbl->add_DownloadStarting(view4, download->get(), &token);
        download->release();
        release(view4);
    }

    // pellimoHost before any script of the page; the page is loaded once the engine has taken
    // the script.
    auto* added =
        Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                LPCWSTR>::create(kIID_AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                 [this](HRESULT result, LPCWSTR) {
                                     if (FAILED(result)) {
                                         fail(describe("cannot install pellimoHost", result));
                                     } else if (window_ && phase() == core::Phase::Idle) {
                                         window_opened();
                                     } else if (window_ && recreating_) {
                                         // A new view after the engine's own process ended:
                                         // the page comes back from the store files.
                                         recreating_ = false;
                                         page_process_ended();
                                     }
                                     return S_OK;
                                 });
    const std::wstring script = widen(bridge_script());
    const HRESULT hr =
        view_->vtbl->AddScriptToExecuteOnDocumentCreated(view_, script.c_str(), added->get());
    added->release();
    if (FAILED(hr)) {
        fail(describe("cannot install pellimoHost", hr));
    }
}

// The outcome depends on the phase: while the core is Idle the failure ends the program through
// run(), later it is only logged.
void Host::fail(std::string reason) {
    if (phase() != core::Phase::Idle) {
        // Past start-up the window is the user's: report and keep going.
        log_warning(reason);
        return;
    }
    // The first reason is kept, because later failures are often just its consequences.
    if (startup_error_.empty()) {
        startup_error_ = std::move(reason);
    }
    if (window_) {
        DestroyWindow(window_);  // ends the message loop; run() then throws
    } else {
        PostQuitMessage(1);
    }
}

void Host::release_engine() {
    answer_dialog(false, {});
    if (controller_) {
        controller_->vtbl->Close(controller_);
    }
    release(view_);
    release(controller_);
    release(environment_);
}

HRESULT Host::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    BOOL editable = FALSE;
    BOOL selection = FALSE;
    ICoreWebView2ContextMenuTarget* target = nullptr;
    if (SUCCEEDED(args->vtbl->get_ContextMenuTarget(args, &target)) && target) {
        target->vtbl->get_IsEditable(target, &editable);
        target->vtbl->get_HasSelection(target, &selection);
        release(target);
    }
    bool any = false;
    ICoreWebView2ContextMenuItemCollection* items = nullptr;
    if ((editable || selection) && SUCCEEDED(args->vtbl->get_MenuItems(args, &items)) && items) {
        UINT32 count = 0;
        items->vtbl->get_Count(items, &count);
        for (UINT32 i = count; i-- > 0;) {
            ICoreWebView2ContextMenuItem* item = nullptr;
            CoString name;
            if (SUCCEEDED(items->vtbl->GetValueAtIndex(items, i, &item)) && item) {
                item->vtbl->get_Name(item, name.out());
                release(item);
            }
            const std::wstring_view n = name.view();
            if (n == L"cut" || n == L"copy" || n == L"paste" || n == L"selectAll") {
                any = true;
            } else {
                items->vtbl->RemoveValueAtIndex(items, i);
            }
        }
        release(items);
    }
    if (!any) {
        args->vtbl->put_Handled(args, TRUE);  // no menu at all
    }
    return S_OK;
}

HRESULT Host::on_script_dialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    args->vtbl->get_Kind(args, &kind);
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        // Leaving the page is the host's decision (closing); nothing asks the user.
        args->vtbl->Accept(args);
        return S_OK;
    }
    if (dialog_args_) {
        answer_dialog(false, {});  // the page waits for one answer at a time
    }
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->vtbl->GetDeferral(args, &deferral)) || !deferral) {
        return S_OK;  // answered as cancelled when this returns
    }
    CoString message;
    CoString default_text;
    args->vtbl->get_Message(args, message.out());
    args->vtbl->get_DefaultText(args, default_text.out());
    args->vtbl->AddRef(args);
    dialog_args_ = args;
    dialog_deferral_ = deferral;
    dialog_kind_ = kind;
    const DialogKind shown = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM  ? DialogKind::Confirm
                             : kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT ? DialogKind::Prompt
                                                                              : DialogKind::Alert;
    // The window opens once this callback has returned: the engine's callbacks must not wait.
    post_work([this, args, shown, text = std::wstring(message.view()),
               initial = std::wstring(default_text.view())] {
        if (dialog_args_ != args) {
            return;  // answered meanwhile (closing)
        }
        dialog_window_ =
            window_ ? show_dialog_window(window_, shown, text, initial,
                                         [this](bool accepted, const std::wstring& result) {
                                             answer_dialog(accepted, result);
                                         })
                    : nullptr;
        if (!dialog_window_) {
            answer_dialog(false, {});
        }
    });
    return S_OK;
}

void Host::answer_dialog(bool accepted, const std::wstring& text) {
    auto* args = std::exchange(dialog_args_, nullptr);
    auto* deferral = std::exchange(dialog_deferral_, nullptr);
    HWND window = std::exchange(dialog_window_, nullptr);
    if (!args) {
        return;
    }
    if (accepted) {
        if (dialog_kind_ == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
            args->vtbl->put_ResultText(args, text.c_str());
        }
        args->vtbl->Accept(args);
    }
    deferral->vtbl->Complete(deferral);
    release(deferral);
    release(args);
    if (window && IsWindow(window)) {
        DestroyWindow(window);  // its answer was given: this one is not called again
    }
}

HRESULT Host::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->vtbl->get_ProcessFailedKind(args, &kind))) {
        return S_OK;
    }
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The engine shows its error page in place of the page.
            page_process_ended();
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // A long save or a busy machine: the page is waited for, as closing waits for it.
            log_warning("the page does not answer; waiting for it");
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The view is closed for good: a new one is made, or closing ends here.
            post_work([this] { recreate_view(); });
            break;
        default:
            // The GPU, utility and helper processes: the engine starts them again by itself,
            // and the page runs on.
            break;
    }
    return S_OK;
}

void Host::recreate_view() {
    release_engine();
    if (!window_ || phase() != core::Phase::Running) {
        // Closing: nothing more can come from the page.
        page_process_ended();
        return;
    }
    log_warning("the web engine's process ended; starting it again");
    recreating_ = true;
    start_engine();
}

// Asked for the page and for its frames, and also for the host's own Navigate call in load_uri(),
// so the core has to allow the page's address. A Download verdict must pass too: the engine raises
// DownloadStarting only for a navigation that goes ahead.
HRESULT Host::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoString uri;
    BOOL user = FALSE;
    args->vtbl->get_Uri(args, uri.out());
    args->vtbl->get_IsUserInitiated(args, &user);
    const auto verdict = navigation_requested(narrow(uri.view()), kind_of(user), false);
    if (verdict != core::NavigationVerdict::Allow && verdict != core::NavigationVerdict::Download) {
        // A dropped file, a link or a script's navigation never replaces the page.
        args->vtbl->put_Cancel(args, TRUE);
    }
    return S_OK;
}

HRESULT Host::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    int status = 0;
    args->vtbl->get_IsSuccess(args, &success);
    args->vtbl->get_WebErrorStatus(args, &status);
    // Cancelling in on_navigation_starting() raises this event as well, so without the early
    // return each refused link would be reported as a failed load.
    if (!success && status == kNavigationCanceled) {
        return S_OK;
    }
    CoString source;
    if (view_) {
        // The event's arguments carry no address, so it is read from the view.
        view_->vtbl->get_Source(view_, source.out());
    }
    const std::string uri = narrow(source.view());
    if (success) {
        load_finished(uri);
    } else {
        load_failed(uri, "web error status " + std::to_string(status));
    }
    return S_OK;
}

// The verdict is not needed here, as no outcome opens a window. Handled without a window supplied
// makes the engine drop its own popup.
HRESULT Host::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoString uri;
    BOOL user = FALSE;
    args->vtbl->get_Uri(args, uri.out());
    args->vtbl->get_IsUserInitiated(args, &user);
    // There is never a second window; a web link goes to the browser.
    navigation_requested(narrow(uri.view()), kind_of(user), true);
    args->vtbl->put_Handled(args, TRUE);
    return S_OK;
}

HRESULT Host::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the page itself may use the files: a message from any other document is dropped.
    CoString source;
    args->vtbl->get_Source(args, source.out());
    // The slash ends the host name: without it pellimo.localhost2 would match as well. rfind with
    // position 0 tests only the start of the string.
    const std::string origin_prefix = std::string(kPageOrigin) + "/";
    if (narrow(source.view()).rfind(origin_prefix, 0) != 0) {
        return S_OK;
    }
    CoString json;
    if (FAILED(args->vtbl->get_WebMessageAsJson(args, json.out()))) {
        return S_OK;
    }
    auto fields = parse_json_object(narrow(json.view()));
    if (!fields) {
        return S_OK;  // not a call: nobody waits for an answer
    }
    const auto id = fields->find("id");
    // Covers both a missing id and an id whose value is null; without one an answer could not be
    // matched to its call.
    if (id == fields->end() || !id->second) {
        return S_OK;
    }
    std::string call_id = *id->second;
    // The two callbacks live differently. The first refers to the local fields, so it is valid
    // only during this call. The second may run later on the store's thread, so it holds its own
    // copy of the id, and the destructor drains the store before this object goes.
    host_message(
        true,
        [&fields](std::string_view key) -> std::optional<std::string> {
            const auto it = fields->find(std::string(key));
            // A missing key and a key with a null value look the same to the core: no value.
            return it == fields->end() ? std::nullopt : it->second;
        },
        [this, call_id](core::HostAnswer answer) {
            {
                // Held only for the append and released before the window is woken, so on_wake()
                // does not run into a lock still held here.
                std::lock_guard<std::mutex> lock(answers_mutex_);
                answers_.emplace_back(call_id, std::move(answer));
            }
            // The view may be used only on the window's thread, so the answer is queued and that
            // thread is woken. Once the window is gone the handle is null and the answer stays
            // unsent.
            if (HWND window = wake_window_.load()) {
                PostMessageW(window, kWakeMessage, 0, 0);
            }
        });
    return S_OK;
}

void Host::post_work(std::function<void()> work) {
    posted_.push_back(std::move(work));
    if (window_) {
        PostMessageW(window_, kWakeMessage, 0, 0);
    }
}

void Host::run_posted_work() {
    std::vector<std::function<void()>> work;
    work.swap(posted_);
    for (auto& item : work) {
        item();
    }
}

void Host::on_wake() {
    run_posted_work();
    events_->run_all();
    std::vector<std::pair<std::string, core::HostAnswer>> ready;
    {
        std::lock_guard<std::mutex> lock(answers_mutex_);
        ready.swap(answers_);
    }
    for (const auto& [id, answer] : ready) {
        if (view_) {
            const std::wstring json = widen(answer_json(id, answer));
            view_->vtbl->PostWebMessageAsJson(view_, json.c_str());
        }
    }
}

// Answers requests under the page's origin from memory. Returning without a response, as the early
// exits do, leaves the request to the engine.
HRESULT Host::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!environment_) {
        return S_OK;
    }
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->vtbl->get_Request(args, &request)) || !request) {
        return S_OK;
    }
    CoString uri;
    CoString method;
    request->vtbl->get_Uri(request, uri.out());
    request->vtbl->get_Method(request, method.out());
    release(request);

    // The one page and nothing else; the page asks for nothing but itself.
    const bool is_page = narrow(uri.view()) == kPageUri && method.view() == L"GET";
    // SHCreateMemStream copies the bytes, so page_ stays untouched and can be served again after a
    // reload.
    IStream* body = is_page ? SHCreateMemStream(reinterpret_cast<const BYTE*>(page_.data()),
                                                static_cast<UINT>(page_.size()))
                            : SHCreateMemStream(nullptr, 0);
    ICoreWebView2WebResourceResponse* response = nullptr;
    // no-store keeps the page out of the engine's cache, which outlasts the process in the data
    // folder; each load gets the page this program carries.
    const HRESULT hr = environment_->vtbl->CreateWebResourceResponse(
        environment_, body, is_page ? 200 : 404, is_page ? L"OK" : L"Not Found",
        is_page ? L"Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store"
                : L"Content-Type: text/plain; charset=utf-8",
        &response);
    if (body) {
        body->Release();
    }
    if (SUCCEEDED(hr) && response) {
        args->vtbl->put_Response(args, response);
        auto* unknown = reinterpret_cast<IUnknown*>(response);
        // Gives back our reference; the arguments hold their own. The cast works because each COM
        // interface begins with IUnknown's methods.
        unknown->Release();
    }
    return S_OK;
}

HRESULT Host::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
    // The engine's suggestion names the file; the folder and the numbering on a clash are ours,
    // the same as on Linux. A path another download in flight will take counts as taken: the
    // engine would overwrite that file.
    CoString suggested;
    if (FAILED(args->vtbl->get_ResultFilePath(args, suggested.out()))) {
        return S_OK;
    }
    std::error_code ec;
    std::filesystem::create_directories(download_folder_, ec);
    const std::string name = narrow(std::filesystem::path(suggested.view()).filename().native());
    const auto target = free_download_path(
        download_folder_,
        std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()),
        [this](const std::filesystem::path& p) {
            std::error_code exists_error;
            return reserved_downloads_.count(p) != 0 ||
                   std::filesystem::exists(std::filesystem::symlink_status(p, exists_error));
        });
    args->vtbl->put_ResultFilePath(args, target.c_str());

    ICoreWebView2DownloadOperation* download = nullptr;
    if (FAILED(args->vtbl->get_DownloadOperation(args, &download)) || !download) {
        return S_OK;
    }
    CoString address;
    download->vtbl->get_Uri(download, address.out());
    reserved_downloads_.insert(target);
    auto* changed =
        Handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*,
                IUnknown*>::create(kIID_StateChangedEventHandler,
                                   [this, target, from = narrow(address.view())](
                                       ICoreWebView2DownloadOperation* d, IUnknown*) {
                                       COREWEBVIEW2_DOWNLOAD_STATE state =
                                           COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                                       if (FAILED(d->vtbl->get_State(d, &state)) ||
                                           state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
                                           return S_OK;
                                       }
                                       // Once: the engine reports no change after the end.
                                       if (reserved_downloads_.erase(target) == 0) {
                                           return S_OK;
                                       }
                                       core::DownloadOutcome outcome;
                                       if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                                           CoString saved;
                                           d->vtbl->get_ResultFilePath(d, saved.out());
                                           outcome.ok = true;
                                           outcome.file = saved.view().empty()
                                                              ? target
                                                              : std::filesystem::path(saved.view());
                                       } else {
                                           int reason = 0;
                                           d->vtbl->get_InterruptReason(d, &reason);
                                           outcome.error = "the download was not saved (reason " +
                                                           std::to_string(reason) + ")";
                                           log_warning("download failed: " + outcome.error);
                                       }
                                       download_ended(from, std::move(outcome));
                                       return S_OK;
                                   });
    EventRegistrationToken token{};
    if (FAILED(download->vtbl->add_StateChanged(download, changed->get(), &token))) {
        reserved_downloads_.erase(target);
    }
    changed->release();
    release(download);
    return S_OK;
}

// ---- Window events ---------------------------------------------------------------------------

void Host::on_close_requested() {
    if (phase() == core::Phase::Idle || given_up_) {
        // The page never ran, or has given up with its writes drained: nothing to save.
        DestroyWindow(window_);
        return;
    }
    close_requested();
}

void Host::on_resized(const RECT& client, bool minimized) {
    if (!controller_) {
        return;
    }
    if (minimized != minimized_) {
        minimized_ = minimized;
        // A minimised page is hidden, as on Linux: it stops drawing and sees visibilitychange.
        // Restored, it shows again, unless closing has hidden it.
        if (minimized || phase() == core::Phase::Running) {
            controller_->vtbl->put_IsVisible(controller_, minimized ? FALSE : TRUE);
        }
    }
    if (!minimized) {
        controller_->vtbl->put_Bounds(controller_, client);
    }
}

void Host::remember_window_state() {
    if (window_ && !window_state_file_.empty()) {
        save_window_state(window_state_file_, window_state(window_));
    }
}

// The engine places popups such as drop-down lists in screen coordinates, so it has to be told
// when the window moves.
void Host::on_moved() {
    if (controller_) {
        controller_->vtbl->NotifyParentWindowPositionChanged(controller_);
    }
}

void Host::on_focused() {
    // Keys go to the page, also after the window comes back from Alt+Tab.
    if (controller_) {
        controller_->vtbl->MoveFocus(controller_,
                                     0 /* COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC */);
    }
}

void Host::on_timer(UINT_PTR id) {
    if (id == kCloseTimer) {
        // SetTimer repeats until it is killed; this makes the limit fire once.
        KillTimer(window_, kCloseTimer);
        close_timed_out();
    }
}

bool Host::on_query_end_session() {
    if (phase() == core::Phase::Running || phase() == core::Phase::Closing) {
        // Windows names the program and this reason while the last edit is being written.
        ShutdownBlockReasonCreate(window_, L"正在保存记事");
        blocking_shutdown_ = true;
    }
    return true;
}

void Host::on_end_session(bool ending) {
    if (!ending || phase() == core::Phase::Idle) {
        if (blocking_shutdown_ && window_) {
            ShutdownBlockReasonDestroy(window_);
        }
        blocking_shutdown_ = false;
        return;
    }
    // The process may be ended as soon as this returns: the page saves and the writes land
    // first, as on a quit. The window's messages (the engine's events, the timers) keep coming
    // through this loop meanwhile.
    HWND window = window_;
    quit_requested();
    const auto deadline = std::chrono::steady_clock::now() + core::kQuitTimeLimit +
                          core::kQuitDrainLimit + std::chrono::seconds(2);
    bool quit_seen = false;
    WPARAM quit_code = 0;
    MSG message;
    while (window_ && !finished() && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit_seen = true;
                quit_code = message.wParam;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else {
            MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    if (!finished()) {
        // Out of time: what was sent is written before the session goes.
        store().drain_for(core::kQuitDrainLimit);
    }
    if (blocking_shutdown_ && IsWindow(window)) {
        ShutdownBlockReasonDestroy(window);
    }
    blocking_shutdown_ = false;
    if (quit_seen) {
        PostQuitMessage(static_cast<int>(quit_code));  // for the outer loop
    }
}

void Host::on_destroyed() {
    wake_window_.store(nullptr);
    events_->set_window(nullptr);
    release_engine();
    window_ = nullptr;
    PostQuitMessage(startup_error_.empty() ? 0 : 1);
}

// ---- Core hooks -----------------------------------------------------------------------------

void Host::hide_window() {
    // The size the user gave it, for the next start.
    remember_window_state();
    // Hidden both ways: the window goes, and the page sees visibilitychange.
    ShowWindow(window_, SW_HIDE);
    if (controller_) {
        controller_->vtbl->put_IsVisible(controller_, FALSE);
    }
}

void Host::destroy_window() {
    if (window_) {
        DestroyWindow(window_);
    }
}

// Without a view the request is dropped, not kept for later.
void Host::load_uri(std::string_view uri) {
    if (view_) {
        const std::wstring wide = widen(uri);
        view_->vtbl->Navigate(view_, wide.c_str());
    }
}

// Has the page evaluate a trivial script; its completion shows that the page's script thread has
// got that far. round_trip_done() follows on every path, directly when there is no view or the
// call is refused, so the core is not left waiting. The script's own result is ignored for the
// same reason.
void Host::run_script_round_trip() {
    if (!view_) {
        round_trip_done();
        return;
    }
    auto* handler = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::create(
        kIID_ExecuteScriptCompletedHandler, [this](HRESULT, LPCWSTR) {
            round_trip_done();
            return S_OK;
        });
    if (FAILED(view_->vtbl->ExecuteScript(view_, L"0", handler->get()))) {
        round_trip_done();
    }
    handler->release();
}

// SetTimer takes milliseconds, so 3 s becomes 3000. Starting it again under the same id replaces
// the running timer instead of adding a second.
void Host::start_close_timer(std::chrono::seconds limit) {
    SetTimer(window_, kCloseTimer, static_cast<UINT>(std::chrono::milliseconds(limit).count()),
             nullptr);
}

void Host::stop_close_timer() {
    KillTimer(window_, kCloseTimer);
}

void Host::open_in_browser(std::string_view uri) {
    const std::wstring wide = widen(uri);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; the handle type of its result is only
    // historical.
    if (result <= 32) {
        log_warning("cannot open the link " + std::string(uri));
    }
}

void Host::log_warning(std::string_view message) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    std::fprintf(stderr, "pellimo: warning: %.*s\n", static_cast<int>(message.size()),
                 message.data());
}

void Host::dismiss_dialogs() {
    // The page's call returns as cancelled, so its pending save can run.
    answer_dialog(false, {});
}

// Undoes both halves of hide_window(); showing the window alone would leave the page believing it
// is hidden.
void Host::show_window() {
    ShowWindow(window_, SW_SHOW);
    if (controller_) {
        controller_->vtbl->put_IsVisible(controller_, TRUE);
    }
}

void Host::give_up(std::string_view reason) {
    // Past start-up, but the page cannot run: the same way out as a start-up failure, once the
    // notice that says why has been closed.
    startup_error_ = std::string(reason);
    given_up_ = true;
    if (window_ && notices_open_ > 0) {
        return;
    }
    if (window_) {
        DestroyWindow(window_);
    } else {
        PostQuitMessage(1);
    }
}

void Host::post_page_event(const std::string& json) {
    // Called on the UI thread, like the answers; the transport tells it from an answer by its
    // `event` member.
    if (view_) {
        const std::wstring message = widen("{\"event\":" + json + "}");
        view_->vtbl->PostWebMessageAsJson(view_, message.c_str());
    }
}

bool Host::print_page() {
    // A runtime older than the print calls has no ICoreWebView2_16: the page then prints through
    // window.print(), the engine's own preview.
    ICoreWebView2_16* view16 = nullptr;
    if (!view_ ||
        FAILED(view_->vtbl->QueryInterface(view_, kIID_ICoreWebView2_16,
                                           reinterpret_cast<void**>(&view16))) ||
        !view16) {
        return false;
    }
    release(view16);
    // The system's dialog (its "Microsoft Print to PDF" writes a PDF) runs a message loop of its
    // own, so it opens once the engine's message callback has returned.
    post_work([this] {
        ICoreWebView2_16* view = nullptr;
        if (view_ &&
            SUCCEEDED(view_->vtbl->QueryInterface(view_, kIID_ICoreWebView2_16,
                                                  reinterpret_cast<void**>(&view))) &&
            view) {
            const HRESULT hr = view->vtbl->ShowPrintUI(view, COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM);
            if (FAILED(hr)) {
                log_warning(describe("cannot open the print dialog", hr));
            }
            release(view);
        }
    });
    return true;
}

void Host::show_notice(std::string_view message) {
    // Often asked for inside an engine callback, where no window of the host's may block: the
    // notice opens once the callback has returned, and waits beside the page, which goes on.
    ++notices_open_;
    post_work([this, text = widen(message)] {
        if (!window_ || !show_notice_window(window_, text.c_str())) {
            on_notice_closed();
        }
    });
}

void Host::on_theme_changed() {
    // The colour behind the page until it has drawn, the same as the window's: the page's own
    // background under the system's light or dark setting.
    ICoreWebView2Controller2* controller2 = nullptr;
    if (controller_ &&
        SUCCEEDED(controller_->vtbl->QueryInterface(controller_, kIID_ICoreWebView2Controller2,
                                                    reinterpret_cast<void**>(&controller2))) &&
        controller2) {
        const core::Rgb colour = apps_prefer_dark() ? core::kDarkBackground : core::kBackground;
        controller2->vtbl->put_DefaultBackgroundColor(
            controller2, COREWEBVIEW2_COLOR{255, colour.red, colour.green, colour.blue});
        release(controller2);
    }
}

void Host::on_notice_closed() {
    if (notices_open_ > 0) {
        --notices_open_;
    }
    if (given_up_ && notices_open_ == 0 && window_) {
        DestroyWindow(window_);
    }
}

}  // namespace pellimo::win
