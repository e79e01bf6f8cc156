// A stand-in for the web engine's loader (WebView2Loader.dll), for driving the real pellimo.exe
// under wine. It implements the environment, controller, view, settings and event arguments
// the host uses, from the host's own declarations (win/webview2.h), and plays a scenario in place
// of the page and the user:
//   - completions and events are posted to the UI thread and delivered from its message loop,
//     as the engine delivers them;
//   - every call is checked to come on the UI thread, every object it hands out is counted until
//     its last reference goes;
//   - a dialog window opened while one of its callbacks is on the stack is refused;
//   - a call to a slot it does not implement is logged.
// What the host does is written to a log (PELLIMO_STAND_IN_LOG), one line per call ("call: …"),
// with "violation: …" for a broken rule and "fail: …" for a scenario step that timed out. The
// scenario (PELLIMO_STAND_IN_SCENARIO) is one step a line:
//   wait TEXT              until a call line after the previous wait's contains TEXT
//   send JSON              the page posts a web message
//   send-from URI JSON     a document at URI posts one
//   navigate URI [user]    the page starts a navigation of the main frame
//   new-window URI [user]  the page asks for a new window
//   process-failed KIND    the engine reports a failed process (COREWEBVIEW2_PROCESS_FAILED_KIND)
//   download URI NAME      a download starts, suggested as NAME in the Downloads folder
//   finish-downloads [fail]  every download in flight ends: its file written, or interrupted
//   close                  the user closes the window
//   close-notices          the user closes the host's notice windows
//   write-document NAME TEXT  another program writes TEXT to NAME in the Documents folder
//   dialog KIND MESSAGE    the page opens an alert, confirm or prompt
//   answer-dialog ok|cancel [TEXT]  the user answers it (typing TEXT into a prompt's field)
//   dialog-focus           logs which button of the open dialog has the focus
//   title TEXT             the page's title changes; logs the window's title
//   context-menu editable|selection|other  a right click there; logs the menu shown
//   minimize, restore, maximize, resize W H   the user changes the window
//   end-session            the session ends: WM_QUERYENDSESSION, WM_ENDSESSION from another
//                          thread, and the process is ended as soon as WM_ENDSESSION returns
//   sleep MS
// With PELLIMO_STAND_IN_FORWARD=PORT it plays no scenario: the page is a real browser's, driven
// by a test on 127.0.0.1:PORT (tests/win/real-page.test.mjs), to which it forwards what the host
// does (the injected script, loads, posted messages, scripts, visibility) as lines, and from which
// it takes what the page does (its messages, finished loads, script results, a close).
//
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <windows.h>
#include <winsock2.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "win/webview2.h"

using namespace pellimo::webview2;

namespace {

// ---- Text and the log ------------------------------------------------------------------------

std::string narrow(std::wstring_view text) {
    // The API fails when it is given a length of zero, so empty text is answered before the call.
    if (text.empty()) {
        return {};
    }
    // The text is converted in two passes. The first has no buffer and only returns the byte
    // count, and the second fills a string of exactly that size. The length is passed explicitly,
    // so no terminator is counted or written: two Chinese characters are 2 wide units and come out
    // as 6 bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The reverse of narrow, with the same two passes and the same early return for empty text.
// Scenario lines, environment variables and lines from the socket are UTF-8 and pass through here
// before they reach a wide Windows call or the host.
std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Strings handed to the host follow the COM rule for out parameters: they come from CoTaskMemAlloc
// and the receiver frees them with CoTaskMemFree. The extra unit is for the terminator, so a text
// of 3 units takes 4 * 2 = 8 bytes. The result is null when the allocation fails.
LPWSTR co_string(std::wstring_view text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) {
        text.copy(out, text.size());
        out[text.size()] = L'\0';
    }
    return out;
}

// getenv returns null for a variable that is not set, and a std::string must not be built from
// null. To the callers an unset variable and an empty one look the same.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Guards log_file and keeps lines whole, because the thread started by end_session logs as well as
// the UI thread.
std::mutex log_mutex;
FILE* log_file = nullptr;

// The file is opened by the first line logged. Append mode keeps what an earlier process wrote to
// the same path, and binary mode keeps "\n" as one byte. With no path set, or when the file cannot
// be opened, the lines go to stderr.
void log_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (!log_file) {
        const std::wstring path = widen(env("PELLIMO_STAND_IN_LOG"));
        log_file = path.empty() ? stderr : _wfopen(path.c_str(), L"ab");
        if (!log_file) {
            log_file = stderr;
        }
    }
    std::fprintf(log_file, "%s\n", line.c_str());
    // Each line is flushed at once because the process can end through TerminateProcess, which
    // would drop whatever is still in the stdio buffer.
    std::fflush(log_file);
}

// A violation is logged and the run goes on, so one run can show several of them. Whoever reads
// the log decides what they mean.
void violation(const std::string& what) {
    log_line("violation: " + what);
}

// What the host did, for the scenario's waits (UI thread only).
std::vector<std::string> calls;
// The text is stored without the "call: " prefix, and the wait step searches this stored form.
// There is no lock around the vector, so other threads must use log_line instead, as end_session's
// thread does.
void called(const std::string& what) {
    calls.push_back(what);
    log_line("call: " + what);
}

// Set by the first call of the exported entry point and compared with the current thread from then
// on. DllMain also reads it: zero means that no environment was ever asked for.
DWORD ui_thread = 0;
// A depth and not a flag, because callbacks can nest: a handler that runs a message loop lets the
// pump deliver the next one. invoke changes it and on_cbt reads it.
int callbacks_on_stack = 0;

// A call from the wrong thread is logged and then carried out as usual, so the log shows what
// followed from it.
void check_thread(const char* what) {
    if (GetCurrentThreadId() != ui_thread) {
        violation(std::string("called off the UI thread: ") + what);
    }
}

// ---- Objects ---------------------------------------------------------------------------------

std::atomic<int> live_objects{0};

// Every object the stand-in hands out: its table first, as the host sees it.
struct Object {
    // Must stay the first member. An interface pointer in the host is this object's address
    // reinterpreted, and a COM call reads the table pointer from offset zero. For the same reason
    // neither Object nor a type derived from it may gain a virtual function, which would put
    // another table pointer in front.
    const void* vtbl;
    // The first reference belongs to whoever called make_object.
    LONG refs = 1;
    // Only the pointer is kept, so the name has to outlive the object. The callers pass string
    // literals.
    const char* name;
    // A plain function pointer does the work of a virtual destructor without changing the layout.
    // It gets the base pointer and casts it back to the type that was created.
    void (*destroy)(Object*);
};

// Returns a new object with one reference that the caller must release or pass on. The table must
// outlive the object, which is why the tables are function-local statics. live_objects goes up
// here and down in release, so its value at the end of the process is the number of references the
// host or a pending completion failed to drop.
template <class T>
T* make_object(const void* vtbl, const char* name) {
    T* object = new T();
    object->vtbl = vtbl;
    object->name = name;
    // The lambda captures nothing and so converts to a function pointer. Deleting through T* runs
    // the destructors of T's own strings and vectors. Controller and View replace this function
    // after they are made, because they have more to let go of.
    object->destroy = [](Object* o) { delete static_cast<T*>(o); };
    ++live_objects;
    return object;
}

ULONG STDMETHODCALLTYPE add_ref(Object* self) {
    check_thread("AddRef");
    return static_cast<ULONG>(InterlockedIncrement(&self->refs));
}

ULONG STDMETHODCALLTYPE release(Object* self) {
    check_thread("Release");
    // The result of the decrement is kept in a local, since `self` may be gone by the time the
    // value is returned.
    const LONG left = InterlockedDecrement(&self->refs);
    if (left < 0) {
        violation(std::string("released once too often: ") + self->name);
    } else if (left == 0) {
        // The count of live objects is lowered first and destroy comes last, because after it
        // nothing may touch `self`.
        --live_objects;
        self->destroy(self);
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// QueryInterface of an object that answers IUnknown and the identifiers in `iids`.
template <const GUID*... Iids>
HRESULT STDMETHODCALLTYPE query(Object* self, REFIID riid, void** out) {
    check_thread("QueryInterface");
    if (!out) {
        return E_POINTER;
    }
    // The fold over an empty list is false, so query<>() answers IUnknown alone.
    if (IsEqualGUID(riid, IID_IUnknown) || (IsEqualGUID(riid, *Iids) || ...)) {
        // The new reference belongs to the caller. The same address serves for each accepted
        // identifier, because a later version's table begins with the slots of the earlier ones.
        add_ref(self);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    // The out pointer has been cleared by now, as COM requires of a failed query, so the host
    // cannot pick up a stale value.
    return E_NOINTERFACE;
}

// An ordinary function with the exact type of the slot, so that it can be the default argument of
// Table's constructor. Objects that use it have no second interface to offer.
HRESULT STDMETHODCALLTYPE query_plain(Object* self, REFIID riid, void** out) {
    return query<>(self, riid, out);
}

// ---- Tables: every slot of an interface, unimplemented ones logged ---------------------------

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE missing_slot(Object* self) {
    // The slot number is a template argument, so each slot gets a function of its own and the log
    // can say which one was called. Slot 5 of the settings object gives "unimplemented slot 5 of
    // Settings".
    violation(std::string("unimplemented slot ") + std::to_string(Slot) + " of " +
              (self ? self->name : "?"));
    return E_NOTIMPL;
}

// Slots is 0, 1, ... N-1, and the fold over the comma operator writes one entry for each number.
template <std::size_t... Slots>
void fill_missing(void** table, std::index_sequence<Slots...>) {
    ((table[Slots] = reinterpret_cast<void*>(&missing_slot<Slots>)), ...);
}

// A table the size of `Vtbl`, its IUnknown slots set.
template <class Vtbl, std::size_t N = sizeof(Vtbl) / sizeof(void*)>
struct Table {
    // N follows from the declared table, which is a struct of function pointers. Some tables give
    // N themselves, such as 3, 7, 11 or 16, and then hold just that many slots.
    void* slots[N];
    Table(HRESULT(STDMETHODCALLTYPE* qi)(Object*, REFIID, void**) = &query_plain) {
        // The whole table is filled first and the IUnknown slots are written over it afterwards.
        // In the other order the fill would replace QueryInterface, AddRef and Release with the
        // logging function.
        fill_missing(slots, std::make_index_sequence<N>());
        slots[0] = reinterpret_cast<void*>(qi);
        slots[1] = reinterpret_cast<void*>(&add_ref);
        slots[2] = reinterpret_cast<void*>(&release);
    }
    // Returns an address inside this Table, so it must be called on the static copy that stays in
    // place, not on the temporary one that the building lambda works on.
    const void* get() const { return slots; }
};

// Puts `function` into the slot of `member` (checked against the declared type).
#define IMPLEMENT(table, Vtbl, member, function)                                                \
    do {                                                                                        \
        decltype(Vtbl::member) typed = function;                                                \
        (table).slots[offsetof(Vtbl, member) / sizeof(void*)] = reinterpret_cast<void*>(typed); \
    } while (0)

// ---- The posted work of the engine ------------------------------------------------------------

HWND pump = nullptr;
// A private message of the pump window. Each one stands for one entry of `posted`.
constexpr UINT kPosted = WM_APP + 77;
constexpr UINT_PTR kScenarioTimer = 7;
// Work for the UI thread, oldest first. It has no lock, so it may only be touched on that thread.
std::deque<std::function<void()>> posted;

// Queues one piece of work and one message for it, and pump_proc runs one entry per message. The
// work therefore runs after the host's current call has returned to its message loop. start_pump
// must have run before, since the message needs a window to go to.
void post(std::function<void()> work) {
    posted.push_back(std::move(work));
    PostMessageW(pump, kPosted, 0, 0);
}

// Calls into the host (a handler's Invoke), counted as a callback on the stack.
template <class Handler, class... Args>
HRESULT invoke(Handler* handler, Args... args) {
    // The handlers called here share one layout: three IUnknown slots and then Invoke. The
    // parameter types of Invoke are deduced from the arguments, so callers cast each argument to a
    // proper pointer type. A bare nullptr or an Object pointer would deduce a type that the
    // handler does not declare.
    struct Vtbl {
        void* unknown[3];
        HRESULT(STDMETHODCALLTYPE* Invoke)(Handler*, Args...);
    };
    // on_cbt sees a number above zero for as long as the handler runs, including any windows it
    // creates on the way.
    ++callbacks_on_stack;
    const HRESULT hr = (*reinterpret_cast<const Vtbl* const*>(handler))->Invoke(handler, args...);
    --callbacks_on_stack;
    return hr;
}

// Takes the reference that lets the engine keep a handler after the call that passed it in. Each
// hold is matched by a Release, either after a completion has been delivered or when a handler
// list is emptied.
void hold(IUnknown* handler) {
    handler->AddRef();
}

// ---- The engine's state ----------------------------------------------------------------------

HWND host_window = nullptr;
// The address of the main frame's current document. get_Source returns it, and the `send` step and
// messages from a real browser use it as their source.
std::wstring document = L"about:blank";
// Set by the `title` step before the handlers run, and read by the host through get_DocumentTitle.
std::wstring document_title;
std::string page_html;  // what the page must be served as (PELLIMO_PAGE_HTML)

struct View;
// Points at the newest view without holding a reference. It is null until a controller has been
// made, and destroy_view clears it again, so the scenario's steps test it first.
View* the_view = nullptr;

// ---- Forwarding to a real browser -------------------------------------------------------------

SOCKET forward_socket = INVALID_SOCKET;
constexpr UINT kForwarded = WM_APP + 78;
// The socket thread fills `forwarded` and the UI thread empties it, both under this lock.
std::mutex forwarded_mutex;
std::deque<std::string> forwarded;  // lines from the browser's side, for the UI thread

// True from the moment start_forwarding has connected. When the connection fails the socket stays
// invalid and the view's methods answer for themselves, as they do in a scenario.
bool forwarding() {
    return forward_socket != INVALID_SOCKET;
}

// `text` as a JSON string.
std::string json_quoted(std::string_view text) {
    std::string out = "\"";
    // The bytes are read as unsigned. A UTF-8 byte such as 0xE9 would be -23 as a signed char and
    // would be taken for a control character below 0x20. As it is, bytes from 0x80 up are copied
    // unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Sends one line to the browser's side. The newline marks the end of the message, so `line` must
// not contain one; scripts and page bodies go through json_quoted first.
void forward(const std::string& line) {
    const std::string data = line + "\n";
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may accept only part of the data, so the loop goes on from where the last call
        // stopped until the newline has gone out too.
        const int n =
            send(forward_socket, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) {
            log_line("fail: the browser's side is gone");
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

// One list per event. Each entry carries a reference taken by hold, and the token given to the
// host is the entry's position counted from 1.
struct Handlers {
    std::vector<IUnknown*> navigation_starting, frame_navigation_starting, navigation_completed,
        new_window, web_message, resource, process_failed, download_starting, script_dialog,
        title_changed, context_menu;
    void release_all() {
        // Each list has to be named here. A new event whose list is left out would keep its
        // handlers, and through them parts of the host, referenced after the view is closed.
        for (auto* list : {&navigation_starting, &frame_navigation_starting, &navigation_completed,
                           &new_window, &web_message, &resource, &process_failed,
                           &download_starting, &script_dialog, &title_changed, &context_menu}) {
            for (IUnknown* h : *list) {
                h->Release();
            }
            list->clear();
        }
    }
};

struct Environment : Object {};
struct Settings : Object {};
struct View : Object {
    Handlers handlers;
    // A closed view can still be referenced and called by the host. Its methods that act on the
    // page then answer ERROR_INVALID_STATE, and its handler lists are empty.
    bool closed = false;
};
struct Controller : Object {
    // Holds the first reference to the view, which destroy_controller releases.
    View* view = nullptr;
    // Records that the host called Close. A controller destroyed without it is reported.
    bool closed = false;
};

// ---- Settings ---------------------------------------------------------------------------------

template <const char* Name>
HRESULT STDMETHODCALLTYPE put_setting(ICoreWebView2Settings*, BOOL value) {
    // One body serves the setters: the template argument supplies the name for the thread check
    // and for the log line, for example "settings IsStatusBarEnabled 0". The value is logged and
    // not stored.
    check_thread(Name);
    called(std::string("settings ") + Name + " " + (value ? "1" : "0"));
    return S_OK;
}

// These names are arrays at namespace scope because a string literal cannot be a template
// argument, while the address of such an array can.
constexpr char kWebMessage[] = "IsWebMessageEnabled";
constexpr char kScriptDialogs[] = "AreDefaultScriptDialogsEnabled";
constexpr char kStatusBar[] = "IsStatusBarEnabled";
constexpr char kDevTools[] = "AreDevToolsEnabled";
constexpr char kHostObjects[] = "AreHostObjectsAllowed";
constexpr char kContextMenus[] = "AreDefaultContextMenusEnabled";
constexpr char kZoom[] = "IsZoomControlEnabled";
constexpr char kAccelerators[] = "AreBrowserAcceleratorKeysEnabled";

template <const char* Name>
HRESULT STDMETHODCALLTYPE put_setting3(ICoreWebView2Settings3* self, BOOL value) {
    // The slot from the third version declares a different `self` type, and IMPLEMENT accepts only
    // the exact one. This wrapper has the right type and passes the call on.
    return put_setting<Name>(reinterpret_cast<ICoreWebView2Settings*>(self), value);
}

// Built once, on the first call, and shared by the settings objects. The table has the size of the
// third version, whose first slots are those of the base interface, so offsets taken from the base
// table land on the right slots.
const Table<ICoreWebView2Settings3Vtbl>& settings_table() {
    static const Table<ICoreWebView2Settings3Vtbl> table = [] {
        Table<ICoreWebView2Settings3Vtbl> t(&query<&kIID_ICoreWebView2Settings3>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled,
                  &put_setting<kContextMenus>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, &put_setting<kZoom>);
        IMPLEMENT(t, ICoreWebView2Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled,
                  &put_setting3<kAccelerators>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_IsWebMessageEnabled, &put_setting<kWebMessage>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_AreDefaultScriptDialogsEnabled,
                  &put_setting<kScriptDialogs>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, &put_setting<kStatusBar>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, &put_setting<kDevTools>);
        IMPLEMENT(t, ICoreWebView2SettingsVtbl, put_AreHostObjectsAllowed,
                  &put_setting<kHostObjects>);
        return t;
    }();
    return table;
}

// ---- Event arguments --------------------------------------------------------------------------

struct NavigationStartingArgs : Object {
    // The engine fills in `uri` and `user` before raising the event, and the host may set `cancel`
    // through put_Cancel. run_navigation reads it when the handlers have returned.
    std::wstring uri;
    BOOL user = FALSE;
    BOOL cancel = FALSE;
};

const Table<ICoreWebView2NavigationStartingEventArgsVtbl>& navigation_starting_table() {
    using V = ICoreWebView2NavigationStartingEventArgsVtbl;
    // The lambda fills a table and returns it, so the static can be const and later calls only
    // return the reference. The slots take lambdas without captures, which convert to the declared
    // function type.
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Uri,
                  [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<NavigationStartingArgs*>(self)->uri);
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_IsUserInitiated,
                  [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) -> HRESULT {
                      *out = reinterpret_cast<NavigationStartingArgs*>(self)->user;
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_Cancel,
                  [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
                      reinterpret_cast<NavigationStartingArgs*>(self)->cancel = cancel;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// complete_navigation sets both values: success with status 0, or failure with the status its
// caller passes.
struct NavigationCompletedArgs : Object {
    BOOL success = FALSE;
    int status = 0;
};

const Table<ICoreWebView2NavigationCompletedEventArgsVtbl>& navigation_completed_table() {
    using V = ICoreWebView2NavigationCompletedEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_IsSuccess,
                  [](ICoreWebView2NavigationCompletedEventArgs* self, BOOL* out) -> HRESULT {
                      *out = reinterpret_cast<NavigationCompletedArgs*>(self)->success;
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_WebErrorStatus,
                  [](ICoreWebView2NavigationCompletedEventArgs* self, int* out) -> HRESULT {
                      *out = reinterpret_cast<NavigationCompletedArgs*>(self)->status;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// Works like the arguments of a starting navigation: `handled` is the host's answer, and the
// `new-window` step logs it after the handlers have run.
struct NewWindowArgs : Object {
    std::wstring uri;
    BOOL user = FALSE;
    BOOL handled = FALSE;
};

const Table<ICoreWebView2NewWindowRequestedEventArgsVtbl>& new_window_table() {
    using V = ICoreWebView2NewWindowRequestedEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Uri,
                  [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<NewWindowArgs*>(self)->uri);
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_IsUserInitiated,
                  [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* out) -> HRESULT {
                      *out = reinterpret_cast<NewWindowArgs*>(self)->user;
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_Handled,
                  [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) -> HRESULT {
                      reinterpret_cast<NewWindowArgs*>(self)->handled = handled;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// `source` is the address of the document that posts the message. It is chosen by the caller of
// send_message, so a scenario can post from a foreign document and see what the host does with it.
struct WebMessageArgs : Object {
    std::wstring source;
    std::wstring json;
};

const Table<ICoreWebView2WebMessageReceivedEventArgsVtbl>& web_message_table() {
    using V = ICoreWebView2WebMessageReceivedEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Source,
                  [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<WebMessageArgs*>(self)->source);
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_WebMessageAsJson,
                  [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<WebMessageArgs*>(self)->json);
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// The request that the host reads while it serves a page. The method stays GET, because nothing
// here sets another.
struct ResourceRequest : Object {
    std::wstring uri;
    std::wstring method = L"GET";
};

const Table<ICoreWebView2WebResourceRequestVtbl>& request_table() {
    using V = ICoreWebView2WebResourceRequestVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Uri, [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
            *out = co_string(reinterpret_cast<ResourceRequest*>(self)->uri);
            return S_OK;
        });
        IMPLEMENT(t, V, get_Method,
                  [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<ResourceRequest*>(self)->method);
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// The environment's response object: only carried back to the engine.
struct Response : Object {
    int status = 0;
    std::string body;
};
// Three slots are enough: the host can count references on a response but has nothing else to
// call. The engine reads the status and the body from the struct directly.
const Table<ICoreWebView2EnvironmentVtbl, 3>& response_table() {
    static const Table<ICoreWebView2EnvironmentVtbl, 3> table;
    return table;
}

struct ResourceArgs : Object {
    // A borrowed pointer. request_resource holds the reference and keeps the request alive until
    // the arguments are finished with.
    ResourceRequest* request = nullptr;
    // Holds a reference once the host has set a response, and request_resource releases it after
    // reading the body.
    Response* response = nullptr;
};

const Table<ICoreWebView2WebResourceRequestedEventArgsVtbl>& resource_args_table() {
    using V = ICoreWebView2WebResourceRequestedEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Request,
                  [](ICoreWebView2WebResourceRequestedEventArgs* self,
                     ICoreWebView2WebResourceRequest** out) -> HRESULT {
                      auto* args = reinterpret_cast<ResourceArgs*>(self);
                      // An interface returned through an out parameter carries a reference for the
                      // receiver, so the host can release what it gets without ending the engine's
                      // own use of it.
                      add_ref(args->request);
                      *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(args->request);
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_Response,
                  [](ICoreWebView2WebResourceRequestedEventArgs* self,
                     ICoreWebView2WebResourceResponse* response) -> HRESULT {
                      auto* args = reinterpret_cast<ResourceArgs*>(self);
                      // A second handler, or a second call, replaces the earlier response, whose
                      // reference is dropped here.
                      if (args->response) {
                          release(args->response);
                      }
                      args->response = reinterpret_cast<Response*>(response);
                      add_ref(args->response);
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// ---- Script dialogs ---------------------------------------------------------------------------

struct Deferral : Object {
    // What happens when the host completes the deferral. It is emptied by the first Complete, so
    // an empty function marks a second one.
    std::function<void()> completed;
};

const Table<ICoreWebView2DeferralVtbl>& deferral_table() {
    static const Table<ICoreWebView2DeferralVtbl> table = [] {
        Table<ICoreWebView2DeferralVtbl> t;
        IMPLEMENT(t, ICoreWebView2DeferralVtbl, Complete,
                  [](ICoreWebView2Deferral* self) -> HRESULT {
                      check_thread("Deferral::Complete");
                      auto* d = reinterpret_cast<Deferral*>(self);
                      if (!d->completed) {
                          violation("a deferral completed twice");
                          return E_UNEXPECTED;
                      }
                      // exchange takes the work out and leaves the member empty in one step. The
                      // work is posted, so the dialog's answer is logged from the message loop
                      // after Complete has returned to the host.
                      post(std::exchange(d->completed, nullptr));
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// `accepted` stays false unless the host calls Accept, so a dialog that is simply let go counts as
// cancelled. `deferred` tells the `dialog` step whether the answer is already known when the
// handlers return.
struct DialogArgs : Object {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    std::wstring message;
    std::wstring default_text;
    std::wstring result;
    bool accepted = false;
    bool deferred = false;
};

const Table<ICoreWebView2ScriptDialogOpeningEventArgsVtbl>& dialog_args_table() {
    using V = ICoreWebView2ScriptDialogOpeningEventArgsVtbl;
    using A = ICoreWebView2ScriptDialogOpeningEventArgs;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_Uri, [](A*, LPWSTR* out) -> HRESULT {
            *out = co_string(L"https://pellimo.localhost/index.html");
            return S_OK;
        });
        IMPLEMENT(t, V, get_Kind, [](A* self, COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) -> HRESULT {
            *out = reinterpret_cast<DialogArgs*>(self)->kind;
            return S_OK;
        });
        IMPLEMENT(t, V, get_Message, [](A* self, LPWSTR* out) -> HRESULT {
            *out = co_string(reinterpret_cast<DialogArgs*>(self)->message);
            return S_OK;
        });
        IMPLEMENT(t, V, Accept, [](A* self) -> HRESULT {
            check_thread("Accept");
            reinterpret_cast<DialogArgs*>(self)->accepted = true;
            return S_OK;
        });
        IMPLEMENT(t, V, get_DefaultText, [](A* self, LPWSTR* out) -> HRESULT {
            *out = co_string(reinterpret_cast<DialogArgs*>(self)->default_text);
            return S_OK;
        });
        IMPLEMENT(t, V, put_ResultText, [](A* self, LPCWSTR text) -> HRESULT {
            // A null text is stored as an empty one, because a std::wstring cannot be assigned
            // from null.
            reinterpret_cast<DialogArgs*>(self)->result = text ? text : L"";
            return S_OK;
        });
        IMPLEMENT(t, V, GetDeferral, [](A* self, ICoreWebView2Deferral** out) -> HRESULT {
            check_thread("GetDeferral");
            auto* args = reinterpret_cast<DialogArgs*>(self);
            args->deferred = true;
            auto* deferral = make_object<Deferral>(deferral_table().get(), "Deferral");
            // The answer arrives after the event has been raised, so the completion keeps the
            // arguments alive with a reference of its own and releases it once the answer is
            // logged.
            add_ref(args);
            deferral->completed = [args] {
                // The answer is read when the posted work runs, so calls of Accept and
                // put_ResultText made before Complete are seen. A prompt accepted with "abc" logs
                // "dialog answered accepted text=abc", while the other kinds log no text.
                called(std::string("dialog answered ") +
                       (args->accepted ? "accepted" : "cancelled") +
                       (args->kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT
                            ? " text=" + narrow(args->result)
                            : std::string()));
                release(args);
            };
            *out = reinterpret_cast<ICoreWebView2Deferral*>(deferral);
            return S_OK;
        });
        return t;
    }();
    return table;
}

// ---- Context menus ----------------------------------------------------------------------------

struct MenuItem : Object {
    std::wstring item_name;
};
struct MenuArgs : Object {
    // The host edits this list through the collection object, and the `context-menu` step logs
    // what is left in it.
    std::vector<std::wstring> items;  // the engine's menu, by item name
    BOOL editable = FALSE;
    BOOL selection = FALSE;
    BOOL handled = FALSE;
};
struct MenuTarget : Object {
    // Borrowed, without a reference, as in MenuItems. Both objects read straight from the
    // arguments and must not be used after these are gone.
    MenuArgs* args = nullptr;
};
struct MenuItems : Object {
    MenuArgs* args = nullptr;
};

const Table<ICoreWebView2ContextMenuItemVtbl, 16>& menu_item_table() {
    static const Table<ICoreWebView2ContextMenuItemVtbl, 16> table = [] {
        // Reading the name is the one thing an item can do besides IUnknown. Calls to the other
        // slots are logged by the default entries.
        Table<ICoreWebView2ContextMenuItemVtbl, 16> t;
        IMPLEMENT(t, ICoreWebView2ContextMenuItemVtbl, get_Name,
                  [](ICoreWebView2ContextMenuItem* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<MenuItem*>(self)->item_name);
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ContextMenuItemCollectionVtbl, 7>& menu_items_table() {
    using V = ICoreWebView2ContextMenuItemCollectionVtbl;
    using C = ICoreWebView2ContextMenuItemCollection;
    static const Table<V, 7> table = [] {
        Table<V, 7> t;
        IMPLEMENT(t, V, get_Count, [](C* self, UINT32* out) -> HRESULT {
            *out = static_cast<UINT32>(reinterpret_cast<MenuItems*>(self)->args->items.size());
            return S_OK;
        });
        IMPLEMENT(t, V, GetValueAtIndex,
                  [](C* self, UINT32 i, ICoreWebView2ContextMenuItem** out) -> HRESULT {
                      auto& items = reinterpret_cast<MenuItems*>(self)->args->items;
                      // The index is checked before an item is created, so a failed call leaves
                      // nothing to release.
                      if (i >= items.size()) {
                          return E_INVALIDARG;
                      }
                      // Each call creates a new item that carries a copy of the name. It stays
                      // valid when the list is changed afterwards, and the host has to release it.
                      auto* item = make_object<MenuItem>(menu_item_table().get(), "MenuItem");
                      item->item_name = items[i];
                      *out = reinterpret_cast<ICoreWebView2ContextMenuItem*>(item);
                      return S_OK;
                  });
        IMPLEMENT(t, V, RemoveValueAtIndex, [](C* self, UINT32 i) -> HRESULT {
            auto& items = reinterpret_cast<MenuItems*>(self)->args->items;
            if (i >= items.size()) {
                return E_INVALIDARG;
            }
            // The items behind the removed one move down by one. In "back, reload, cut, copy"
            // removing index 1 puts "cut" at index 1, so a host that removes while counting up
            // must stay at the same index.
            items.erase(items.begin() + i);
            return S_OK;
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ContextMenuTargetVtbl, 16>& menu_target_table() {
    using V = ICoreWebView2ContextMenuTargetVtbl;
    using T = ICoreWebView2ContextMenuTarget;
    static const Table<V, 16> table = [] {
        Table<V, 16> t;
        IMPLEMENT(t, V, get_IsEditable, [](T* self, BOOL* out) -> HRESULT {
            *out = reinterpret_cast<MenuTarget*>(self)->args->editable;
            return S_OK;
        });
        IMPLEMENT(t, V, get_HasSelection, [](T* self, BOOL* out) -> HRESULT {
            *out = reinterpret_cast<MenuTarget*>(self)->args->selection;
            return S_OK;
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ContextMenuRequestedEventArgsVtbl, 11>& menu_args_table() {
    using V = ICoreWebView2ContextMenuRequestedEventArgsVtbl;
    using A = ICoreWebView2ContextMenuRequestedEventArgs;
    static const Table<V, 11> table = [] {
        Table<V, 11> t;
        IMPLEMENT(t, V, get_MenuItems,
                  [](A* self, ICoreWebView2ContextMenuItemCollection** out) -> HRESULT {
                      // Each call returns a new collection, but they all work on the one list in
                      // the arguments, so a removal through one shows in the others.
                      auto* items = make_object<MenuItems>(menu_items_table().get(), "MenuItems");
                      items->args = reinterpret_cast<MenuArgs*>(self);
                      *out = reinterpret_cast<ICoreWebView2ContextMenuItemCollection*>(items);
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_ContextMenuTarget,
                  [](A* self, ICoreWebView2ContextMenuTarget** out) -> HRESULT {
                      auto* target =
                          make_object<MenuTarget>(menu_target_table().get(), "MenuTarget");
                      target->args = reinterpret_cast<MenuArgs*>(self);
                      *out = reinterpret_cast<ICoreWebView2ContextMenuTarget*>(target);
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_Handled, [](A* self, BOOL handled) -> HRESULT {
            reinterpret_cast<MenuArgs*>(self)->handled = handled;
            return S_OK;
        });
        return t;
    }();
    return table;
}

struct ProcessFailedArgs : Object {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

const Table<ICoreWebView2ProcessFailedEventArgsVtbl>& process_failed_table() {
    using V = ICoreWebView2ProcessFailedEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_ProcessFailedKind,
                  [](ICoreWebView2ProcessFailedEventArgs* self,
                     COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
                      *out = reinterpret_cast<ProcessFailedArgs*>(self)->kind;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// ---- Downloads --------------------------------------------------------------------------------

struct Download : Object {
    // One object stands for the download from its start to its end. The path is the engine's
    // suggestion until the host replaces it.
    std::wstring uri;
    std::wstring path;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    // Entries are set to null when a handler is removed, so loops over the list must skip null.
    std::vector<IUnknown*> state_changed;
};
// Holds the first reference to each download that was started and not cancelled. finish_downloads
// releases them.
std::vector<Download*> downloads_in_flight;

const Table<ICoreWebView2DownloadOperationVtbl>& download_table() {
    using V = ICoreWebView2DownloadOperationVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(
            t, V, add_StateChanged,
            [](ICoreWebView2DownloadOperation* self, ICoreWebView2StateChangedEventHandler* handler,
               EventRegistrationToken* token) -> HRESULT {
                check_thread("add_StateChanged");
                auto* d = reinterpret_cast<Download*>(self);
                auto* unknown = reinterpret_cast<IUnknown*>(handler);
                hold(unknown);
                d->state_changed.push_back(unknown);
                // The size after the insertion is the token, so the first handler gets 1 and zero
                // is never a valid token.
                token->value = static_cast<std::int64_t>(d->state_changed.size());
                return S_OK;
            });
        IMPLEMENT(
            t, V, remove_StateChanged,
            [](ICoreWebView2DownloadOperation* self, EventRegistrationToken token) -> HRESULT {
                auto* d = reinterpret_cast<Download*>(self);
                const auto at = static_cast<std::size_t>(token.value);
                // Tokens outside 1 to size and tokens already removed are ignored, and the call
                // still succeeds.
                if (at >= 1 && at <= d->state_changed.size() && d->state_changed[at - 1]) {
                    d->state_changed[at - 1]->Release();
                    // The entry is set to null and not erased, because erasing would shift the
                    // others. With two handlers, removing token 1 leaves token 2 at index 1 as
                    // before.
                    d->state_changed[at - 1] = nullptr;
                }
                return S_OK;
            });
        IMPLEMENT(t, V, get_Uri, [](ICoreWebView2DownloadOperation* self, LPWSTR* out) -> HRESULT {
            *out = co_string(reinterpret_cast<Download*>(self)->uri);
            return S_OK;
        });
        IMPLEMENT(t, V, get_ResultFilePath,
                  [](ICoreWebView2DownloadOperation* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<Download*>(self)->path);
                      return S_OK;
                  });
        IMPLEMENT(
            t, V, get_State,
            [](ICoreWebView2DownloadOperation* self, COREWEBVIEW2_DOWNLOAD_STATE* out) -> HRESULT {
                *out = reinterpret_cast<Download*>(self)->state;
                return S_OK;
            });
        IMPLEMENT(t, V, get_InterruptReason,
                  [](ICoreWebView2DownloadOperation* self, int* out) -> HRESULT {
                      // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE when interrupted
                      *out = reinterpret_cast<Download*>(self)->state ==
                                     COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
                                 ? 3
                                 : 0;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

struct DownloadArgs : Object {
    // Borrowed: start_download holds the reference while the event is raised.
    Download* download = nullptr;
    BOOL cancel = FALSE;
};

const Table<ICoreWebView2DownloadStartingEventArgsVtbl>& download_args_table() {
    using V = ICoreWebView2DownloadStartingEventArgsVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, get_DownloadOperation,
                  [](ICoreWebView2DownloadStartingEventArgs* self,
                     ICoreWebView2DownloadOperation** out) -> HRESULT {
                      auto* args = reinterpret_cast<DownloadArgs*>(self);
                      add_ref(args->download);
                      *out = reinterpret_cast<ICoreWebView2DownloadOperation*>(args->download);
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_Cancel,
                  [](ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel) -> HRESULT {
                      reinterpret_cast<DownloadArgs*>(self)->cancel = cancel;
                      return S_OK;
                  });
        IMPLEMENT(t, V, get_ResultFilePath,
                  [](ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out) -> HRESULT {
                      *out = co_string(reinterpret_cast<DownloadArgs*>(self)->download->path);
                      return S_OK;
                  });
        IMPLEMENT(t, V, put_ResultFilePath,
                  [](ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR path) -> HRESULT {
                      // The path is stored in the download itself, so the file is later written
                      // where the host asked, and get_ResultFilePath of both objects reports the
                      // new place.
                      reinterpret_cast<DownloadArgs*>(self)->download->path = path;
                      return S_OK;
                  });
        return t;
    }();
    return table;
}

// ---- Raising events ---------------------------------------------------------------------------

// Calls each handler in `list` with (view, args), then lets go of the arguments.
void raise(std::vector<IUnknown*>& list, Object* args) {
    const auto handlers = list;  // a handler may add or remove others
    for (IUnknown* h : handlers) {
        // The handler may close the view, which releases the list's reference. This one keeps the
        // handler alive until its Invoke has returned.
        h->AddRef();
        invoke(h, reinterpret_cast<ICoreWebView2*>(the_view), static_cast<void*>(args));
        h->Release();
    }
    // The caller's reference is used up here. A caller that wants to read the host's answer from
    // the arguments must take another one before the call, as run_navigation does.
    release(args);
}

std::wstring downloads_folder() {
    PWSTR raw = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw)) && raw) {
        path = raw;
    }
    // The buffer is freed on failure too; CoTaskMemFree accepts null. The folder is then returned
    // as an empty string.
    CoTaskMemFree(raw);
    return path;
}

bool is_page_origin(std::wstring_view uri) {
    // rfind with position 0 looks at the start only, which makes it a prefix test. The slash that
    // ends the prefix keeps out a longer host name that begins the same way.
    return uri.rfind(L"https://pellimo.localhost/", 0) == 0;
}

// Tells the host that a navigation has ended. Without a view nobody is listening, and with a
// closed one the list is empty, so only the arguments are created and released.
void complete_navigation(bool success, int status) {
    if (!the_view) {
        return;
    }
    auto* args = make_object<NavigationCompletedArgs>(navigation_completed_table().get(),
                                                      "NavigationCompletedEventArgs");
    args->success = success ? TRUE : FALSE;
    args->status = status;
    raise(the_view->handlers.navigation_completed, args);
}

// Serves `uri` through the host's resource handler and records how it answered; returns what
// it served.
std::string request_resource(const std::wstring& uri) {
    std::string body;
    auto* request = make_object<ResourceRequest>(request_table().get(), "WebResourceRequest");
    request->uri = uri;
    auto* args =
        make_object<ResourceArgs>(resource_args_table().get(), "WebResourceRequestedEventArgs");
    args->request = request;
    // The handlers are called from a copy and without raise, which would drop the arguments before
    // the response could be read. The view must exist here; run_navigation has checked that.
    const auto handlers = the_view->handlers.resource;
    for (IUnknown* h : handlers) {
        invoke(h, reinterpret_cast<ICoreWebView2*>(the_view), static_cast<void*>(args));
    }
    if (!args->response) {
        // The host set no response. The address is logged as served with nothing, and an empty
        // body goes back.
        called("served " + narrow(uri) + " nothing");
    } else {
        // Compared byte for byte with the page that load_scenario read, so the "(the page)" mark
        // means the host served that file unchanged.
        const bool same = args->response->body == page_html;
        called("served " + narrow(uri) + " " + std::to_string(args->response->status) + " " +
               std::to_string(args->response->body.size()) + " bytes" +
               (same ? " (the page)" : ""));
        // The body is copied before the release, which may destroy the response.
        body = args->response->body;
        release(args->response);
        args->response = nullptr;
    }
    release(request);
    release(args);
    return body;
}

// A navigation of the main frame, as the engine runs one.
void run_navigation(const std::wstring& uri, bool user) {
    // Navigating without a view, or on a closed one, does nothing and logs nothing.
    if (!the_view || the_view->closed) {
        return;
    }
    auto* starting = make_object<NavigationStartingArgs>(navigation_starting_table().get(),
                                                         "NavigationStartingEventArgs");
    starting->uri = uri;
    starting->user = user ? TRUE : FALSE;
    // raise drops one reference, and the second keeps the arguments alive so that `cancel` can be
    // read.
    add_ref(starting);
    raise(the_view->handlers.navigation_starting, starting);
    const bool cancelled = starting->cancel != FALSE;
    release(starting);
    // A cancelled navigation leaves `document` as it was. The host still gets a completion, marked
    // as failed with status 14.
    if (cancelled) {
        called("navigation cancelled " + narrow(uri));
        complete_navigation(false, 14);
        return;
    }
    // Only addresses of the page's own origin are asked of the host. Other addresses count as
    // loaded with an empty body.
    const std::string body = is_page_origin(uri) ? request_resource(uri) : std::string();
    if (forwarding()) {
        // The browser loads it; its "loaded" line completes the navigation. The new document's
        // messages may come before that, from its address.
        document = uri;
        forward("load\t" + narrow(uri) + "\t" + json_quoted(body));
        return;
    }
    // The address is set before the completion is raised, so a handler that asks for the source
    // already gets the new document.
    document = uri;
    called("document " + narrow(uri));
    complete_navigation(true, 0);
}

// ---- Controller and view ----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE view_get_settings(ICoreWebView2*, ICoreWebView2Settings** out) {
    // Each call returns a new settings object that the host must release. The objects hold no
    // values, so it makes no difference that they are separate.
    check_thread("get_Settings");
    *out = reinterpret_cast<ICoreWebView2Settings*>(
        make_object<Settings>(settings_table().get(), "Settings"));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_get_source(ICoreWebView2*, LPWSTR* out) {
    check_thread("get_Source");
    *out = co_string(document);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2* self, LPCWSTR uri) {
    check_thread("Navigate");
    // The attempt on a closed view is logged too, so a scenario can detect a host that goes on
    // using a view after its end.
    if (reinterpret_cast<View*>(self)->closed) {
        called("navigate on a closed view");
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    called("navigate " + narrow(uri));
    // The text is copied because the host's buffer may be gone by the time the posted navigation
    // runs. Posting makes sure that the starting event comes after Navigate has returned.
    std::wstring target = uri;
    post([target] { run_navigation(target, false); });
    return S_OK;
}

template <std::vector<IUnknown*> Handlers::*List>
HRESULT STDMETHODCALLTYPE view_add(ICoreWebView2* self, IUnknown* handler,
                                   EventRegistrationToken* token) {
    check_thread("add_ event");
    // The template argument picks the list, so one function serves as the add_ method of each
    // event. The token is the position counted from 1.
    auto& list = reinterpret_cast<View*>(self)->handlers.*List;
    hold(handler);
    list.push_back(handler);
    token->value = static_cast<std::int64_t>(list.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
view_add_script(ICoreWebView2*, LPCWSTR script,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    check_thread("AddScriptToExecuteOnDocumentCreated");
    const std::string text = narrow(script);
    // The log gives the size and not the script itself, with a mark when the text mentions
    // pellimoHost. A wait can look for that mark.
    called(std::string("add-script ") + std::to_string(text.size()) + " chars" +
           (text.find("pellimoHost") != std::string::npos ? " (pellimoHost)" : ""));
    if (forwarding()) {
        forward("script\t" + json_quoted(text));
    }
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    // The handler is kept until the posted completion has called it, and it is released right
    // after.
    hold(unknown);
    post([unknown] {
        invoke(unknown, S_OK, static_cast<LPCWSTR>(L"script-1"));
        unknown->Release();
    });
    return S_OK;
}

// Handlers of scripts that the browser's side has been sent and has not answered. A result line
// carries no identifier, so results are matched to handlers by order.
std::deque<IUnknown*> pending_scripts;

HRESULT STDMETHODCALLTYPE view_execute_script(ICoreWebView2* self, LPCWSTR script,
                                              ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    check_thread("ExecuteScript");
    // Logged before the check for a closed view, so a refused script shows in the log as well.
    // view_post_json does it the other way round, and a refused message leaves no line there.
    called("execute-script " + narrow(script));
    if (reinterpret_cast<View*>(self)->closed) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    hold(unknown);
    if (forwarding()) {
        // Answered by the browser's "result" line, in order.
        pending_scripts.push_back(unknown);
        forward("exec\t" + json_quoted(narrow(script)));
        return S_OK;
    }
    // Without a real browser no script is run, and each one completes with the result "0".
    post([unknown] {
        invoke(unknown, S_OK, static_cast<LPCWSTR>(L"0"));
        unknown->Release();
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_post_json(ICoreWebView2* self, LPCWSTR json) {
    check_thread("PostWebMessageAsJson");
    if (reinterpret_cast<View*>(self)->closed) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    called("post " + narrow(json));
    if (forwarding()) {
        // The JSON is sent as it is, without json_quoted, since it is already the value that the
        // browser's side needs.
        forward("post\t" + narrow(json));
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_add_filter(ICoreWebView2*, LPCWSTR filter,
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    check_thread("AddWebResourceRequestedFilter");
    // The filter is logged and not stored. request_resource calls the resource handlers whatever
    // filter was given.
    called("resource-filter " + narrow(filter) + " " + std::to_string(context));
    return S_OK;
}

// The print dialog: which one was asked for (the system's is 1).
HRESULT STDMETHODCALLTYPE view_show_print_ui(ICoreWebView2_16* self,
                                             COREWEBVIEW2_PRINT_DIALOG_KIND kind) {
    check_thread("ShowPrintUI");
    if (reinterpret_cast<View*>(self)->closed) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    called("print-ui " + std::to_string(static_cast<int>(kind)));
    return S_OK;
}

// The view answers for every version up to ICoreWebView2_16, whose table holds all the others'.
const Table<ICoreWebView2_16Vtbl>& view_table() {
    using V = ICoreWebView2Vtbl;
    static const Table<ICoreWebView2_16Vtbl> table = [] {
        // QueryInterface answers these three identifiers and IUnknown; another one gets
        // E_NOINTERFACE.
        Table<ICoreWebView2_16Vtbl> t(
            &query<&kIID_ICoreWebView2_4, &kIID_ICoreWebView2_11, &kIID_ICoreWebView2_16>);
        // The event slots are written directly. view_add takes its handler as a plain IUnknown, so
        // its type differs from the declared one and IMPLEMENT would not compile. The offset still
        // comes from the declared table.
        t.slots[offsetof(ICoreWebView2_11Vtbl, add_ContextMenuRequested) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::context_menu>);
        IMPLEMENT(t, V, get_Settings, &view_get_settings);
        IMPLEMENT(t, V, get_Source, &view_get_source);
        IMPLEMENT(t, V, Navigate, &view_navigate);
        t.slots[offsetof(V, add_NavigationStarting) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::navigation_starting>);
        t.slots[offsetof(V, add_FrameNavigationStarting) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::frame_navigation_starting>);
        t.slots[offsetof(V, add_NavigationCompleted) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::navigation_completed>);
        t.slots[offsetof(V, add_NewWindowRequested) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::new_window>);
        t.slots[offsetof(V, add_WebMessageReceived) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::web_message>);
        t.slots[offsetof(V, add_WebResourceRequested) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::resource>);
        t.slots[offsetof(V, add_ProcessFailed) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::process_failed>);
        t.slots[offsetof(V, add_ScriptDialogOpening) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::script_dialog>);
        t.slots[offsetof(V, add_DocumentTitleChanged) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::title_changed>);
        IMPLEMENT(t, V, get_DocumentTitle, [](ICoreWebView2*, LPWSTR* out) -> HRESULT {
            check_thread("get_DocumentTitle");
            *out = co_string(document_title);
            return S_OK;
        });
        t.slots[offsetof(ICoreWebView2_4Vtbl, add_DownloadStarting) / sizeof(void*)] =
            reinterpret_cast<void*>(&view_add<&Handlers::download_starting>);
        IMPLEMENT(t, V, AddScriptToExecuteOnDocumentCreated, &view_add_script);
        IMPLEMENT(t, V, ExecuteScript, &view_execute_script);
        IMPLEMENT(t, V, PostWebMessageAsJson, &view_post_json);
        IMPLEMENT(t, V, AddWebResourceRequestedFilter, &view_add_filter);
        IMPLEMENT(t, ICoreWebView2_16Vtbl, ShowPrintUI, &view_show_print_ui);
        return t;
    }();
    return table;
}

void destroy_view(Object* o) {
    auto* view = static_cast<View*>(o);
    // The handlers are released before the view is deleted, because the lists are part of it.
    view->handlers.release_all();
    // Cleared only when it still points at this view. If a new view has been made and the old one
    // is released late, the pointer to the new one must survive.
    if (the_view == view) {
        the_view = nullptr;
    }
    delete view;
}

// The browser process ended: the view is closed and lets go of the host's handlers.
void close_view(View* view) {
    // Null and an already closed view are both accepted, so a browser process that fails and a
    // Close by the host may follow each other.
    if (view && !view->closed) {
        view->closed = true;
        view->handlers.release_all();
    }
}

HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller*, BOOL visible) {
    check_thread("put_IsVisible");
    called(std::string("visible ") + (visible ? "1" : "0"));
    if (forwarding()) {
        forward(std::string("visible\t") + (visible ? "1" : "0"));
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller*, RECT) {
    // Only the thread is checked. Moves, focus and bounds make no call line, so a scenario cannot
    // wait for them and they do not fill the log.
    check_thread("put_Bounds");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_move_focus(ICoreWebView2Controller*, int) {
    check_thread("MoveFocus");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_position_changed(ICoreWebView2Controller*) {
    check_thread("NotifyParentWindowPositionChanged");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* self) {
    check_thread("Close");
    auto* controller = reinterpret_cast<Controller*>(self);
    called("controller-close");
    controller->closed = true;
    // Closing releases the handlers at once, while the view object lives on until its last
    // reference is gone.
    close_view(controller->view);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_view(ICoreWebView2Controller* self, ICoreWebView2** out) {
    check_thread("get_CoreWebView2");
    auto* controller = reinterpret_cast<Controller*>(self);
    add_ref(controller->view);
    *out = reinterpret_cast<ICoreWebView2*>(controller->view);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_background(ICoreWebView2Controller2*,
                                                    COREWEBVIEW2_COLOR color) {
    check_thread("put_DefaultBackgroundColor");
    char text[32];
    // Gives "#rrggbb/alpha" with the colour in hex and the alpha in decimal, so opaque white is
    // "#ffffff/255".
    std::snprintf(text, sizeof text, "#%02x%02x%02x/%u", color.R, color.G, color.B, color.A);
    called(std::string("background ") + text);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_put_external_drop(ICoreWebView2Controller4*, BOOL allow) {
    check_thread("put_AllowExternalDrop");
    called(std::string("external-drop ") + (allow ? "1" : "0"));
    return S_OK;
}

const Table<ICoreWebView2Controller4Vtbl>& controller_table() {
    using V = ICoreWebView2ControllerVtbl;
    static const Table<ICoreWebView2Controller4Vtbl> table = [] {
        Table<ICoreWebView2Controller4Vtbl> t(
            &query<&kIID_ICoreWebView2Controller2, &kIID_ICoreWebView2Controller4>);
        IMPLEMENT(t, ICoreWebView2Controller4Vtbl, put_AllowExternalDrop,
                  &controller_put_external_drop);
        IMPLEMENT(t, V, put_IsVisible, &controller_put_visible);
        IMPLEMENT(t, V, put_Bounds, &controller_put_bounds);
        IMPLEMENT(t, V, MoveFocus, &controller_move_focus);
        IMPLEMENT(t, V, NotifyParentWindowPositionChanged, &controller_position_changed);
        IMPLEMENT(t, V, Close, &controller_close);
        IMPLEMENT(t, V, get_CoreWebView2, &controller_get_view);
        IMPLEMENT(t, ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor,
                  &controller_put_background);
        return t;
    }();
    return table;
}

void destroy_controller(Object* o) {
    auto* controller = static_cast<Controller*>(o);
    if (!controller->closed) {
        violation("the controller was released without Close");
    }
    // Drops the controller's own reference. The view survives this if the host still holds one.
    release(controller->view);
    delete controller;
}

// ---- Environment ------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE
environment_create_controller(ICoreWebView2Environment*, HWND parent,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    check_thread("CreateCoreWebView2Controller");
    // Remembered for the steps that act on the window, such as closing, resizing and ending the
    // session.
    host_window = parent;
    RECT client{};
    // The size and state are read at the time of the request, so the log shows whether the window
    // had its final size before the engine was asked for.
    GetClientRect(parent, &client);
    called("create-controller " + std::to_string(client.right) + "x" +
           std::to_string(client.bottom) + (IsZoomed(parent) ? " maximized" : ""));
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    hold(unknown);
    post([unknown] {
        auto* controller = make_object<Controller>(controller_table().get(), "Controller");
        // The default function would only delete the struct. The controller's and the view's own
        // ones also release what they hold and make the closing checks.
        controller->destroy = &destroy_controller;
        auto* view = make_object<View>(view_table().get(), "WebView");
        view->destroy = &destroy_view;
        // The view's first reference passes to the controller, so it is not released here.
        controller->view = view;
        // Set before the handler is called, because the host may use the new view from inside that
        // callback.
        the_view = view;
        document = L"about:blank";
        invoke(unknown, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
        // The engine gives up its reference. The controller lives on only if the host took one
        // during the callback; otherwise it is destroyed here and reported as released without
        // Close.
        release(controller);
        unknown->Release();
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment*, IStream* content,
                                                      int status, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse** out) {
    check_thread("CreateWebResourceResponse");
    auto* response = make_object<Response>(response_table().get(), "WebResourceResponse");
    response->status = status;
    // A response may come without content, and its body is then empty.
    if (content) {
        char buffer[65536];
        ULONG read = 0;
        LARGE_INTEGER start{};
        // The stream's position may still be at its end after the host wrote to it, so reading
        // starts from the beginning.
        content->Seek(start, STREAM_SEEK_SET, nullptr);
        // Reading past the end is not a failure for a stream, so a count of zero ends the loop. A
        // body of 150000 bytes takes reads of 65536, 65536 and 18928 bytes.
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
            response->body.append(buffer, read);
        }
    }
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
    return S_OK;
}

const Table<ICoreWebView2EnvironmentVtbl>& environment_table() {
    using V = ICoreWebView2EnvironmentVtbl;
    static const Table<V> table = [] {
        Table<V> t;
        IMPLEMENT(t, V, CreateCoreWebView2Controller, &environment_create_controller);
        IMPLEMENT(t, V, CreateWebResourceResponse, &environment_create_response);
        return t;
    }();
    return table;
}

// ---- Modal windows ----------------------------------------------------------------------------

HHOOK cbt_hook = nullptr;

LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lparam);
        // A class can be given as a name or as a small number, the atom. Treating an atom as a
        // string pointer would crash, so IS_INTRESOURCE is asked before each use.
        const LPCWSTR cls = create->lpcs->lpszClass;
        const bool dialog = IS_INTRESOURCE(cls) && LOWORD(reinterpret_cast<ULONG_PTR>(cls)) ==
                                                       0x8002;  // the dialog class, #32770
        const std::string class_name =
            IS_INTRESOURCE(cls) ? "#" + std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(cls)))
                                : narrow(cls);
        const bool top_level = !(create->lpcs->style & WS_CHILD);
        // `wparam` is the handle of the window being created. Other top-level windows are logged
        // with class and title, so a scenario can wait for a message box to appear.
        if (top_level && reinterpret_cast<HWND>(wparam) != pump) {
            called("window " + class_name + " " +
                   (create->lpcs->lpszName ? narrow(create->lpcs->lpszName) : ""));
        }
        // Only the system's dialog class is refused. A nonzero result makes the creation fail, so
        // the host's call returns without a window and the run does not hang in a modal loop.
        if (dialog && top_level && callbacks_on_stack > 0) {
            violation("a dialog window opened inside an engine callback");
            return 1;  // refused: the window is not made
        }
    }
    // Passes the event on, so that other hooks on the thread see it too.
    return CallNextHookEx(cbt_hook, code, wparam, lparam);
}

// ---- The scenario -----------------------------------------------------------------------------

struct Step {
    // The first word of a line and everything after its first space. What the rest means is up to
    // the verb.
    std::string verb;
    std::string rest;
};
std::vector<Step> steps;
std::size_t next_step = 0;
std::size_t calls_seen = 0;  // calls before this index were matched by an earlier wait
DWORD step_started = 0;
// Set while steps run, so that a nested message loop cannot start the next step inside the current
// one.
bool in_tick = false;
// Set when the last step is done, when a step fails, and in forwarding mode, where no steps are
// played.
bool scenario_over = false;
// Milliseconds, as GetTickCount counts them, so a wait gives up after 20 seconds.
constexpr DWORD kWaitLimit = 20000;

void load_scenario() {
    std::ifstream in(std::filesystem::path(widen(env("PELLIMO_STAND_IN_SCENARIO"))));
    std::string line;
    while (std::getline(in, line)) {
        // A scenario file with Windows line ends must not leave a return character in the last
        // word, which would then match nothing.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first space splits, so "download URI NAME" becomes the verb "download" and the
        // rest "URI NAME". A line without a space has an empty rest.
        const auto space = line.find(' ');
        steps.push_back(
            Step{line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    // Opened in binary mode, because request_resource compares it byte for byte with what the host
    // serves.
    std::ifstream page(std::filesystem::path(widen(env("PELLIMO_PAGE_HTML"))), std::ios::binary);
    std::ostringstream text;
    text << page.rdbuf();
    page_html = text.str();
}

std::pair<std::string, std::string> split_tab(const std::string& text) {
    // Splits at the first tab only, so the JSON or address behind it may contain more of them.
    const auto tab = text.find('\t');
    if (tab == std::string::npos) {
        return {text, ""};
    }
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// The same for a space: "800 600" gives "800" and "600", and without a space the second part is
// empty.
std::pair<std::string, std::string> split(const std::string& text) {
    const auto space = text.find(' ');
    if (space == std::string::npos) {
        return {text, ""};
    }
    return {text.substr(0, space), text.substr(space + 1)};
}

void send_message(const std::wstring& source, const std::string& json) {
    // A message that cannot be sent is logged as a call and does not stop the scenario, so a wait
    // can check that the view was already gone.
    if (!the_view || the_view->closed) {
        called("message not sent: no view");
        return;
    }
    auto* args = make_object<WebMessageArgs>(web_message_table().get(), "WebMessageReceivedArgs");
    args->source = source;
    args->json = widen(json);
    raise(the_view->handlers.web_message, args);
}

void end_session() {
    HWND window = host_window;
    // A thread of its own sends the two messages, so SendMessageW blocks here while the host's UI
    // thread goes on answering them.
    CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            auto* w = static_cast<HWND>(param);
            // The answer is logged and does not change what follows: WM_ENDSESSION is sent either
            // way.
            const LRESULT may_end = SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            log_line("session: WM_QUERYENDSESSION answered " + std::to_string(may_end));
            SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            log_line("session: WM_ENDSESSION returned; the process ends");
            // Nothing runs in the process after this, not even DllMain, so the final wait checks
            // and the object count do not appear in the log of such a run. Whatever the host wants
            // to save must be saved before WM_ENDSESSION returns.
            TerminateProcess(GetCurrentProcess(), 99);
            return 0;
        },
        window, 0, nullptr);
}

void start_download(const std::string& rest) {
    const auto [uri, name] = split(rest);
    auto* download = make_object<Download>(download_table().get(), "DownloadOperation");
    download->uri = widen(uri);
    download->path = downloads_folder() + L"\\" + widen(name);
    auto* args = make_object<DownloadArgs>(download_args_table().get(), "DownloadStartingArgs");
    args->download = download;
    // Kept for reading `cancel` after raise has dropped the first reference.
    add_ref(args);
    raise(the_view->handlers.download_starting, args);
    const bool cancelled = args->cancel != FALSE;
    release(args);
    if (cancelled) {
        called("download cancelled " + uri);
        // This was the engine's only reference to the download, so a cancelled one goes away
        // unless the host holds it.
        release(download);
        return;
    }
    // Logged after the handlers have run, so the path shown is the one the host chose, if it
    // changed the suggestion.
    called("download to " + narrow(download->path));
    downloads_in_flight.push_back(download);
}

void finish_downloads(bool fail) {
    // The list is moved out first, so a download started by a handler goes into the fresh list and
    // not into the one being walked. The clear makes sure the member is empty after the move.
    auto finishing = std::move(downloads_in_flight);
    downloads_in_flight.clear();
    for (Download* d : finishing) {
        if (!fail) {
            // The engine overwrites what is at the path.
            HANDLE file = CreateFileW(d->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                // The file's content is the download's address, so a test can tell which download
                // produced which file.
                const std::string body = narrow(d->uri);
                DWORD written = 0;
                WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
                CloseHandle(file);
            }
        }
        // The state changes after the file has been written and closed, so a handler that sees the
        // download completed finds the file in place.
        d->state =
            fail ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED : COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        const auto handlers = d->state_changed;
        for (IUnknown* h : handlers) {
            if (h) {
                h->AddRef();
                invoke(h, reinterpret_cast<ICoreWebView2DownloadOperation*>(d),
                       static_cast<IUnknown*>(nullptr));
                h->Release();
            }
        }
        // Nothing more happens to an ended download, so the handlers still registered are released
        // here, and after them the list's reference to the download.
        for (IUnknown* h : d->state_changed) {
            if (h) {
                h->Release();
            }
        }
        d->state_changed.clear();
        release(d);
    }
}

void fail_scenario(const std::string& why) {
    log_line("fail: " + why);
    // Stops tick from running the remaining steps.
    scenario_over = true;
    // Nothing more will come from the page: let the host close, or end it.
    if (host_window) {
        PostMessageW(host_window, WM_CLOSE, 0, 0);
    }
}

// Runs steps until one has to wait; true when it may go on at once.
bool run_step(const Step& step) {
    if (step.verb == "wait") {
        for (std::size_t i = calls_seen; i < calls.size(); ++i) {
            if (calls[i].find(step.rest) != std::string::npos) {
                // The search goes on behind the match. With the calls "navigate a", "post",
                // "navigate b", waiting for "post" moves the start to index 2, and a following
                // wait for "navigate" finds the third call and not the first.
                calls_seen = i + 1;
                return true;
            }
        }
        // Looked at again on each timer tick. The difference of two unsigned tick counts stays
        // right when the counter wraps.
        if (GetTickCount() - step_started > kWaitLimit) {
            fail_scenario("timed out waiting for: " + step.rest);
        }
        return false;
    }
    if (step.verb == "sleep") {
        return GetTickCount() - step_started >= static_cast<DWORD>(std::stoul(step.rest));
    }
    if (step.verb == "send") {
        // The message comes from the current document's address, so after a navigation it carries
        // the new one.
        send_message(document, step.rest);
    } else if (step.verb == "send-from") {
        const auto [uri, json] = split(step.rest);
        send_message(widen(uri), json);
    } else if (step.verb == "navigate" || step.verb == "new-window") {
        const auto [uri, user] = split(step.rest);
        if (step.verb == "navigate") {
            run_navigation(widen(uri), user == "user");
        } else if (the_view) {
            auto* args = make_object<NewWindowArgs>(new_window_table().get(), "NewWindowArgs");
            args->uri = widen(uri);
            args->user = user == "user";
            // Taken so that `handled` can be logged after raise has dropped the first reference.
            add_ref(args);
            raise(the_view->handlers.new_window, args);
            called(std::string("new window ") + (args->handled ? "handled" : "not handled"));
            release(args);
        }
    } else if (step.verb == "process-failed") {
        if (the_view) {
            auto* args =
                make_object<ProcessFailedArgs>(process_failed_table().get(), "ProcessFailedArgs");
            args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(step.rest));
            View* view = the_view;
            // A handler may release the controller, and the view with it, in reaction to the
            // failure. This reference keeps the view valid until the loop is done.
            add_ref(view);
            if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                document = L"about:blank";  // the engine shows its error page
            }
            // Copied, with a reference on each handler, because close_view may empty the list
            // before the handlers are called. raise would find nothing left to call.
            auto handlers = view->handlers.process_failed;
            for (IUnknown* h : handlers) {
                h->AddRef();
            }
            if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                close_view(view);  // the view is closed before the app hears of it
            }
            for (IUnknown* h : handlers) {
                invoke(h, reinterpret_cast<ICoreWebView2*>(view), static_cast<void*>(args));
                h->Release();
            }
            release(args);
            release(view);
        }
    } else if (step.verb == "download") {
        if (the_view) {
            start_download(step.rest);
        }
    } else if (step.verb == "finish-downloads") {
        finish_downloads(step.rest == "fail");
    } else if (step.verb == "close") {
        // Posted, so the host handles the close from its own message loop and not inside the
        // running step.
        PostMessageW(host_window, WM_CLOSE, 0, 0);
    } else if (step.verb == "dialog") {
        // dialog alert|confirm|prompt MESSAGE
        const auto [kind, message] = split(step.rest);
        if (the_view) {
            auto* args = make_object<DialogArgs>(dialog_args_table().get(), "ScriptDialogArgs");
            // A kind that is neither confirm nor prompt opens an alert.
            args->kind = kind == "confirm"  ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM
                         : kind == "prompt" ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT
                                            : COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
            args->message = widen(message);
            args->default_text = L"默认";
            add_ref(args);
            raise(the_view->handlers.script_dialog, args);
            // Without a deferral the host's answer is final when the handlers return. With one,
            // the line is logged when the deferral completes.
            if (!args->deferred) {
                called(std::string("dialog answered at once ") +
                       (args->accepted ? "accepted" : "cancelled"));
            }
            release(args);
        }
    } else if (step.verb == "answer-dialog" || step.verb == "dialog-focus") {
        // answer-dialog ok|cancel [TEXT]: the user types TEXT into the field and presses the
        // button; dialog-focus: logs the control that has the focus.
        const auto [button, text] = split(step.rest);
        // The enumeration takes a plain function pointer, so the lambda cannot capture and the
        // result travels through the LPARAM.
        struct Found {
            HWND dialog = nullptr;
        } found;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM out) -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                // Hidden windows of the class are passed over, and the search stops at the first
                // visible one.
                if (std::wstring_view(name) == L"com.pellimo.dialog" && IsWindowVisible(window)) {
                    reinterpret_cast<Found*>(out)->dialog = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found.dialog) {
            fail_scenario("no dialog window is open");
        } else if (step.verb == "dialog-focus") {
            // GetFocus reports the focus of the calling thread. The step runs on the host's UI
            // thread, so it sees the control inside the dialog.
            wchar_t label[64] = {};
            GetWindowTextW(GetFocus(), label, 64);
            // The main window is disabled while a modal dialog is open, so its state tells whether
            // it would still take input.
            called("dialog focus " + narrow(label) +
                   (IsWindowEnabled(host_window) ? " (the main window takes input)"
                                                 : " (the main window waits)"));
        } else {
            // Without TEXT the field is left alone, so the default text of a prompt is what gets
            // submitted.
            if (!text.empty()) {
                if (HWND field = FindWindowExW(found.dialog, nullptr, L"EDIT", nullptr)) {
                    SetWindowTextW(field, widen(text).c_str());
                }
            }
            // A button reports a click with the same command and its identifier. Posting it lets
            // the dialog handle it after this step has returned.
            PostMessageW(found.dialog, WM_COMMAND, button == "ok" ? IDOK : IDCANCEL, 0);
        }
    } else if (step.verb == "context-menu") {
        // context-menu editable|selection|other: a right click there; logs the menu shown.
        if (the_view) {
            auto* args = make_object<MenuArgs>(menu_args_table().get(), "ContextMenuArgs");
            args->editable = step.rest == "editable";
            args->selection = step.rest == "selection";
            // The same full menu is offered for each kind of target, so the difference in the
            // logged result comes from what the host removed.
            args->items = {L"back",      L"reload",    L"cut",
                           L"copy",      L"paste",     L"pasteAndMatchStyle",
                           L"selectAll", L"separator", L"inspectElement",
                           L"print",     L"saveAs"};
            add_ref(args);
            raise(the_view->handlers.context_menu, args);
            std::string shown;
            for (const auto& item : args->items) {
                shown += (shown.empty() ? "" : ",") + narrow(item);
            }
            // A menu the host handled is logged as "none". Otherwise the remaining names are
            // joined with commas, for example "menu cut,copy,paste".
            called("menu " + (args->handled ? std::string("none") : shown));
            release(args);
        }
    } else if (step.verb == "title") {
        // Set first, so that a handler asking for the title already gets the new one.
        document_title = widen(step.rest);
        if (the_view) {
            // The event has no arguments object, so the handlers get a null pointer and raise,
            // which releases its arguments, is not used.
            auto handlers = the_view->handlers.title_changed;
            for (IUnknown* h : handlers) {
                invoke(h, reinterpret_cast<ICoreWebView2*>(the_view),
                       static_cast<IUnknown*>(nullptr));
            }
        }
        wchar_t text[256] = {};
        // Read after the handlers have run, so the line shows whether the host took over the
        // page's title.
        GetWindowTextW(host_window, text, 256);
        called("window title " + narrow(text));
    } else if (step.verb == "minimize" || step.verb == "restore" || step.verb == "maximize") {
        ShowWindow(host_window, step.verb == "minimize"  ? SW_MINIMIZE
                                : step.verb == "restore" ? SW_RESTORE
                                                         : SW_MAXIMIZE);
    } else if (step.verb == "resize") {
        // resize W H: the user drags the border until the inner area is W x H
        const auto [w, h] = split(step.rest);
        RECT outer{}, client{};
        GetWindowRect(host_window, &outer);
        GetClientRect(host_window, &client);
        // The frame's size is added to the wanted inner size. With an outer width of 816 and an
        // inner one of 800 the frame takes 16, so W = 500 sets an outer width of 516. The client
        // rectangle starts at zero, so its right and bottom are its size.
        SetWindowPos(
            host_window, nullptr, 0, 0, std::stoi(w) + (outer.right - outer.left) - client.right,
            std::stoi(h) + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    } else if (step.verb == "write-document") {
        const auto [name, text] = split(step.rest);
        PWSTR raw = nullptr;
        std::wstring folder;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw)) && raw) {
            folder = raw;
        }
        CoTaskMemFree(raw);
        // An existing file is replaced, and the text is written as the UTF-8 bytes it has in the
        // scenario.
        HANDLE file = CreateFileW((folder + L"\\" + widen(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
            // Logged only when the file could be opened, so a wait for this line also proves that
            // the write took place.
            called("another program wrote " + name);
        }
    } else if (step.verb == "close-notices") {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                if (std::wstring_view(name) == L"com.pellimo.notice") {
                    // Posted, so no window is destroyed while the enumeration is under way. The
                    // callback goes on after a match, so each open notice is closed.
                    PostMessageW(window, WM_CLOSE, 0, 0);
                    called("notice closed");
                }
                return TRUE;
            },
            0);
    } else if (step.verb == "end-session") {
        end_session();
    } else {
        // A misspelt verb ends the scenario at once, so it cannot pass unnoticed.
        fail_scenario("unknown step: " + step.verb);
    }
    // Steps other than wait and sleep are done in one go.
    return true;
}

void tick() {
    // The timer also fires in nested message loops, for instance while a handler shows a modal
    // window, and such a tick must not start another step.
    if (in_tick || scenario_over) {
        return;
    }
    in_tick = true;
    while (!scenario_over && next_step < steps.size()) {
        // A step that has to wait ends this tick and is tried again on the next. Until then steps
        // run one after another without a pause.
        if (!run_step(steps[next_step])) {
            break;
        }
        ++next_step;
        // The time for a wait or a sleep is counted from the end of the step before it.
        step_started = GetTickCount();
        if (next_step == steps.size()) {
            log_line("scenario: done");
            scenario_over = true;
        }
    }
    in_tick = false;
}

// One line from the browser's side: "message\tJSON", "loaded\tURI", "result\tJSON", "close".
void take_forwarded(const std::string& line) {
    const auto [verb, rest] = split_tab(line);
    if (verb == "message") {
        send_message(document, rest);
    } else if (verb == "loaded") {
        // The browser has finished the load that run_navigation forwarded. This does what
        // run_navigation does itself without a browser: it sets the address, logs it and completes
        // the navigation.
        document = widen(rest);
        called("document " + rest);
        complete_navigation(true, 0);
    } else if (verb == "result") {
        // A result that no script is waiting for is ignored.
        if (!pending_scripts.empty()) {
            IUnknown* handler = pending_scripts.front();
            // Taken off the queue before the call, because the handler may run another script and
            // add to the queue.
            pending_scripts.pop_front();
            const std::wstring result = widen(rest);
            invoke(handler, S_OK, result.c_str());
            handler->Release();
        }
    } else if (verb == "close") {
        PostMessageW(host_window, WM_CLOSE, 0, 0);
    } else if (verb == "bye") {
        scenario_over = true;
        // scenario_over is already set in this mode, so finish_scenario logs nothing, and this
        // line is what marks the run as complete.
        log_line("scenario: done");
    }
}

void start_forwarding(const std::string& port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        log_line("fail: no sockets");
        return;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The socket has not been stored at this point, so forwarding() stays false and nothing is
        // sent to it later.
        log_line("fail: cannot reach the browser's side on port " + port);
        return;
    }
    // Stored before the thread starts, because the thread reads it.
    forward_socket = s;
    scenario_over = true;  // nothing is played here; the browser's side leads
    CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            std::string buffer;
            char chunk[65536];
            for (;;) {
                // Blocks until data comes. Zero means the other side closed the connection, and
                // either that or an error ends the thread.
                const int n = recv(forward_socket, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    return 0;
                }
                // TCP keeps no message borders: a chunk may end in the middle of a line or hold
                // several. "loa" followed by "ded\tX\nmes" gives the line "loaded\tX" and leaves
                // "mes" in the buffer for the next chunk.
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t end;
                bool any = false;
                while ((end = buffer.find('\n')) != std::string::npos) {
                    std::lock_guard<std::mutex> lock(forwarded_mutex);
                    forwarded.push_back(buffer.substr(0, end));
                    buffer.erase(0, end + 1);
                    any = true;
                }
                if (any) {
                    // One message per chunk is enough, because pump_proc takes all the lines that
                    // are waiting. The thread itself calls neither the host nor the handlers,
                    // which belong to the UI thread.
                    PostMessageW(pump, kForwarded, 0, 0);
                }
            }
        },
        nullptr, 0, nullptr);
}

LRESULT CALLBACK pump_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kPosted) {
        if (!posted.empty()) {
            // Taken off the queue before it runs, because the work may post more or run a message
            // loop that comes back here.
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
        return 0;
    }
    if (message == kForwarded) {
        std::deque<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(forwarded_mutex);
            // The lines are swapped out under the lock and handled after it is released, so the
            // socket thread is not held up while the host's handlers run.
            lines.swap(forwarded);
        }
        for (const auto& line : lines) {
            take_forwarded(line);
        }
        return 0;
    }
    if (message == WM_TIMER && wparam == kScenarioTimer) {
        tick();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void start_pump() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = pump_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"pellimo.stand-in-engine";
    RegisterClassW(&wc);
    // A message-only window is not shown, and a message loop on the UI thread, a modal one
    // included, delivers its messages. Posted completions therefore still arrive while the host
    // shows a dialog.
    pump = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
    // Ticks about every 10 milliseconds, which is also how finely waits and sleeps are timed.
    SetTimer(pump, kScenarioTimer, 10, nullptr);
    // Limited to the current thread, so it sees the windows the host creates on its UI thread.
    // on_cbt uses it to log and refuse them.
    cbt_hook = SetWindowsHookExW(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The first call fixes the UI thread and sets everything up once. A later call reuses the same
    // pump and goes on with the same scenario.
    if (!ui_thread) {
        ui_thread = GetCurrentThreadId();
        // The steps are loaded before the pump starts its timer, so the first tick finds them.
        load_scenario();
        start_pump();
        if (const std::string port = env("PELLIMO_STAND_IN_FORWARD"); !port.empty()) {
            start_forwarding(port);
        }
    }
    // Comes after ui_thread is set, so the first call passes and later ones are compared with its
    // thread.
    check_thread("CreateCoreWebView2EnvironmentWithOptions");
    called("create-environment " + narrow(user_data_folder ? user_data_folder : L""));
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    hold(unknown);
    // Completion is posted as for the other requests, so the host gets its environment after this
    // function has returned. The reference made here is dropped afterwards, and the host must have
    // taken its own.
    post([unknown] {
        auto* environment = make_object<Environment>(environment_table().get(), "Environment");
        invoke(unknown, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environment));
        release(environment);
        unknown->Release();
    });
    return S_OK;
}

// The host ends its process right after its last calls, before a tick could see them: the
// waits left are checked against the calls at the end.
void finish_scenario() {
    while (!scenario_over && next_step < steps.size()) {
        const Step& step = steps[next_step];
        bool seen = false;
        // Only a wait can be settled at this point. For another verb the loop does not run, `seen`
        // stays false and the step is reported as not reached.
        for (std::size_t i = calls_seen; step.verb == "wait" && i < calls.size(); ++i) {
            if (calls[i].find(step.rest) != std::string::npos) {
                calls_seen = i + 1;
                seen = true;
                break;
            }
        }
        if (!seen) {
            // Steps are counted from 1 here. Blank lines and comment lines of the scenario were
            // not loaded and are not counted.
            log_line("fail: the process ended before step " + std::to_string(next_step + 1) + ": " +
                     step.verb + " " + step.rest);
            return;
        }
        ++next_step;
    }
    if (!scenario_over) {
        log_line("scenario: done");
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // A process that loaded the library but never asked for an environment has no scenario to
    // finish, and logs nothing.
    if (reason == DLL_PROCESS_DETACH && ui_thread) {
        finish_scenario();
        // Zero means that the host released each object it was given. A higher number is the count
        // of objects still alive when the process ended.
        log_line("objects still referenced: " + std::to_string(live_objects.load()));
    }
    return TRUE;
}
