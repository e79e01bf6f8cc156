// The parts of the WebView2 binary interface this host calls, declared here because no SDK
// header is part of the build. Each interface is a C-style vtable: one function pointer per slot,
// in the order the interface defines them (that order is the binary interface; it is not the
// alphabetical order of the reference documentation). An interface declares every slot up to the
// last one the host calls; slots it never calls are plain `Slot`s that keep the places.
//
// Names follow the engine's own, so a reader can look each one up.
#pragma once

// windows.h first: objidl.h builds on it.
#include <windows.h>

#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace pellimo::webview2 {

// A slot the host never calls.
using Slot = void (*)();

// Filled in by an add_ call and handed back by value to the matching remove_ call to end the
// subscription. It identifies a registration only on the object that issued it.
struct EventRegistrationToken {
    std::int64_t value;
};

// Passed by value: alpha first.
struct COREWEBVIEW2_COLOR {
    // The member order is the memory layout the engine reads, four bytes in all. Opaque red is
    // {0xFF, 0xFF, 0, 0}.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// The fixed int type gives the enumeration the size the engine expects in a parameter. ALL applies
// a filter to every kind of resource, leaving the URI pattern to decide.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Which of the engine's processes failed, and how.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    // The whole engine behind the view is gone, so the existing controller and view cannot be used
    // again; a new environment and controller are needed.
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    // Only the page's process is gone. The view object itself survives and can be navigated again.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    // The process still exists but does not react, and this kind can be reported repeatedly while
    // that lasts.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    // Helper processes such as this one and the GPU process are restarted by the engine when
    // needed, so their failure does not end the view.
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// The engine writes the kind through a pointer, so the size has to stay that of int. The kind
// decides which of the dialog's calls mean something: an alert has no answer, while the others can
// be accepted or declined.
enum COREWEBVIEW2_SCRIPT_DIALOG_KIND : int {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT = 0,
    COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM = 1,
    // The one kind that uses the default text and the result text.
    COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT = 2,
    COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD = 3,
};

// A download starts in progress and leaves that state by completing or by being interrupted. The
// numbers are the engine's and are written by get_State, so they must not be renumbered.
enum COREWEBVIEW2_DOWNLOAD_STATE : int {
    COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
    COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
    COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// Which print dialog ShowPrintUI opens: the engine's print preview or the system's.
enum COREWEBVIEW2_PRINT_DIALOG_KIND : int {
    COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER = 0,
    COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM = 1,
};

// Interfaces the host receives or passes, and handlers it implements (handlers.h).
struct ICoreWebView2;
// Declared ahead so that the tables below can name each other in any order; a pointer to an
// incomplete type is all a function signature needs.
struct ICoreWebView2_4;
struct ICoreWebView2_16;
struct ICoreWebView2_11;
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2ContextMenuTarget;
struct ICoreWebView2ContextMenuItemCollection;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Deferral;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Settings3;
struct ICoreWebView2Controller4;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2DownloadOperation;

// The handler types stay incomplete in this header, since the tables only take pointers to them.
// The Completed handlers up to ExecuteScript report the end of one asynchronous call; the Event
// handlers are called each time their event happens.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2StateChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;

// The loader's one entry point this host uses (WebView2Loader.dll).
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The three slots that open every COM vtable. Self types the explicit first argument, so a call
// reads p->vtbl->Release(p), and passing another interface's pointer does not compile. The last
// line has no semicolon because each use supplies it.
#define PELLIMO_WV2_UNKNOWN_SLOTS(Self)                                \
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**); \
    ULONG(STDMETHODCALLTYPE* AddRef)(Self*);                           \
    ULONG(STDMETHODCALLTYPE* Release)(Self*)

// The factory the loader delivers to its completion handler. Controllers and resource responses
// are made through it, so a host that answers requests itself keeps a reference to it.
struct ICoreWebView2EnvironmentVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Environment);
    // Asynchronous: the return value only says whether the creation was started, and the
    // controller or the failure arrives at the handler. That needs a running message loop on the
    // calling thread.
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
    (ICoreWebView2Environment*, HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
    // `content` carries the body and `headers` is a single string with one header per line. The
    // response comes back with a reference that the caller must release.
    HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
    (ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
     ICoreWebView2WebResourceResponse** response);
};
// Matches the memory layout of a COM object, whose first word points to its table. The engine
// creates the objects, so such a struct is only used through a pointer and never built or copied
// by the host.
struct ICoreWebView2Environment {
    const ICoreWebView2EnvironmentVtbl* vtbl;
};

// The controller ties the view to a window: size, visibility, focus and lifetime are handled here,
// the page's content in ICoreWebView2. The table has 23 slots after IUnknown's three, a number the
// later controller tables rely on.
struct ICoreWebView2ControllerVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Controller);
    // An unused slot still takes one pointer. Removing it would shift everything below, and
    // put_IsVisible would then call get_IsVisible. As its type takes no arguments, a call with the
    // usual object pointer does not compile.
    Slot get_IsVisible;
    HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL);
    Slot get_Bounds;
    // The view does not follow its parent's size, so the host sets new bounds whenever the client
    // area changes. The rectangle is in the parent's client coordinates.
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT);
    Slot get_ZoomFactor;
    Slot put_ZoomFactor;
    Slot add_ZoomFactorChanged;
    Slot remove_ZoomFactorChanged;
    Slot SetBoundsAndZoomFactor;
    // Moves the keyboard focus into the page. The reason is an enumeration in the engine's
    // interface; int has the same size and passing rules.
    HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, int reason);
    Slot add_MoveFocusRequested;
    Slot remove_MoveFocusRequested;
    Slot add_GotFocus;
    Slot remove_GotFocus;
    Slot add_LostFocus;
    Slot remove_LostFocus;
    Slot add_AcceleratorKeyPressed;
    Slot remove_AcceleratorKeyPressed;
    Slot get_ParentWindow;
    Slot put_ParentWindow;
    // Called when the parent window moves, so that popups the engine places in screen coordinates
    // appear where they belong.
    HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
    // Ends the view. Calls on it fail afterwards, so the host must finish its other work with it
    // first; the references it holds are still to be released.
    HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
    // Gives the view with a reference of its own, which the caller releases separately from the
    // controller's.
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2**);
};
struct ICoreWebView2Controller {
    const ICoreWebView2ControllerVtbl* vtbl;
};

// Controller with a default background colour (the colour before the page has drawn).
struct ICoreWebView2Controller2Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Controller2);
    // An array of 23 slots takes the same room as 23 single ones. With IUnknown's three and the
    // getter below, put_DefaultBackgroundColor has index 27, byte 216 in a 64-bit build. A wrong
    // length here would compile and call another function.
    Slot controller_slots[23];  // ICoreWebView2Controller, get_IsVisible .. get_CoreWebView2
    Slot get_DefaultBackgroundColor;
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)
    (ICoreWebView2Controller2*, COREWEBVIEW2_COLOR);
};
struct ICoreWebView2Controller2 {
    const ICoreWebView2Controller2Vtbl* vtbl;
};

// The view itself: navigation, script, messages and events. It has 58 slots after IUnknown's
// three, and the later versions of the interface repeat all of them first, so a slot added or
// dropped here calls for the same check of their arrays.
struct ICoreWebView2Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2);
    HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings**);
    // Strings returned through LPWSTR* here and in the other tables are allocated by the engine,
    // and the caller frees them with CoTaskMemFree.
    HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2*, LPWSTR*);
    // Returns once the navigation is accepted; success or failure is reported later by
    // NavigationCompleted. Handlers and scripts the first page depends on must therefore be in
    // place before this call.
    HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR);
    Slot NavigateToString;
    HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
    (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
    Slot remove_NavigationStarting;
    Slot add_ContentLoading;
    Slot remove_ContentLoading;
    Slot add_SourceChanged;
    Slot remove_SourceChanged;
    Slot add_HistoryChanged;
    Slot remove_HistoryChanged;
    HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)
    (ICoreWebView2*, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*);
    Slot remove_NavigationCompleted;
    // Takes the same handler type as add_NavigationStarting, so one handler class can serve the
    // main frame and the inner frames.
    HRESULT(STDMETHODCALLTYPE* add_FrameNavigationStarting)
    (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
    Slot remove_FrameNavigationStarting;
    Slot add_FrameNavigationCompleted;
    Slot remove_FrameNavigationCompleted;
    // The event is raised only while the default script dialogs are switched off in the settings;
    // otherwise the engine shows its own.
    HRESULT(STDMETHODCALLTYPE* add_ScriptDialogOpening)
    (ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*);
    Slot remove_ScriptDialogOpening;
    Slot add_PermissionRequested;
    Slot remove_PermissionRequested;
    HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
    (ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*);
    Slot remove_ProcessFailed;
    // The script runs in each new document before the page's own scripts. Registration is
    // asynchronous, so a navigation started before the completion handler has been called may miss
    // it.
    HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
    (ICoreWebView2*, LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*);
    Slot RemoveScriptToExecuteOnDocumentCreated;
    // The result reaches the handler as JSON text, so a script that returns a string gives it in
    // quotes.
    HRESULT(STDMETHODCALLTYPE* ExecuteScript)
    (ICoreWebView2*, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*);
    Slot CapturePreview;
    Slot Reload;
    // The argument must be valid JSON, such as answer_json builds once it is converted to UTF-16;
    // the page receives it already parsed as the data of its message event.
    HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2*, LPCWSTR);
    Slot PostWebMessageAsString;
    HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
    (ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*);
    Slot remove_WebMessageReceived;
    Slot CallDevToolsProtocolMethod;
    Slot get_BrowserProcessId;
    Slot get_CanGoBack;
    Slot get_CanGoForward;
    Slot GoBack;
    Slot GoForward;
    Slot GetDevToolsProtocolEventReceiver;
    Slot Stop;
    HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
    (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*);
    Slot remove_NewWindowRequested;
    HRESULT(STDMETHODCALLTYPE* add_DocumentTitleChanged)
    (ICoreWebView2*, ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*);
    Slot remove_DocumentTitleChanged;
    HRESULT(STDMETHODCALLTYPE* get_DocumentTitle)(ICoreWebView2*, LPWSTR*);
    Slot AddHostObjectToScript;
    Slot RemoveHostObjectFromScript;
    Slot OpenDevToolsWindow;
    Slot add_ContainsFullScreenElementChanged;
    Slot remove_ContainsFullScreenElementChanged;
    Slot get_ContainsFullScreenElement;
    // Registering the handler is not enough: it is called only for requests that match a filter
    // added with AddWebResourceRequestedFilter.
    HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
    (ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*);
    Slot remove_WebResourceRequested;
    HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
    (ICoreWebView2*, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT);
    Slot RemoveWebResourceRequestedFilter;
    Slot add_WindowCloseRequested;
    Slot remove_WindowCloseRequested;
};
struct ICoreWebView2 {
    const ICoreWebView2Vtbl* vtbl;
};

// Adds the download events (through ICoreWebView2_2 and _3, whose slots come first).
struct ICoreWebView2_4Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2_4);
    // The counts here and below add up to 3 + 58 + 7 + 5 = 73, and the two FrameCreated slots
    // follow, so add_DownloadStarting has index 75, byte 600 in a 64-bit build.
    Slot webview_slots[58];   // ICoreWebView2, get_Settings .. remove_WindowCloseRequested
    Slot webview_2_slots[7];  // ICoreWebView2_2, add_WebResourceResponseReceived .. get_Environment
    Slot webview_3_slots[5];  // ICoreWebView2_3, TrySuspend .. ClearVirtualHostNameToFolderMapping
    Slot add_FrameCreated;
    Slot remove_FrameCreated;
    // The table ends here, although the interface has a remove_ slot after it. Stopping early is
    // harmless because the table is only read through the engine's pointer; its size is never
    // used.
    HRESULT(STDMETHODCALLTYPE* add_DownloadStarting)
    (ICoreWebView2_4*, ICoreWebView2DownloadStartingEventHandler*, EventRegistrationToken*);
};
// Obtained from an ICoreWebView2 with QueryInterface, which fails when the installed runtime does
// not know this version. A successful query adds a reference to be released.
struct ICoreWebView2_4 {
    const ICoreWebView2_4Vtbl* vtbl;
};

// Adds the print calls, after every slot of ICoreWebView2 to ICoreWebView2_15.
struct ICoreWebView2_16Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2_16);
    // With IUnknown's three slots, the arrays down to version 15 fill indexes 0 to 112. Print is
    // then 113 and ShowPrintUI 114, the place the assertion below the struct checks.
    Slot webview_slots[58];   // ICoreWebView2, get_Settings .. remove_WindowCloseRequested
    Slot webview_2_slots[7];  // ICoreWebView2_2, add_WebResourceResponseReceived .. get_Environment
    Slot webview_3_slots[5];  // ICoreWebView2_3, TrySuspend .. ClearVirtualHostNameToFolderMapping
    Slot webview_4_slots[4];  // ICoreWebView2_4, add_FrameCreated .. remove_DownloadStarting
    Slot webview_5_slots[2];  // ICoreWebView2_5, add_/remove_ClientCertificateRequested
    Slot webview_6_slots[1];  // ICoreWebView2_6, OpenTaskManagerWindow
    Slot webview_7_slots[1];  // ICoreWebView2_7, PrintToPdf
    Slot webview_8_slots[7];  // ICoreWebView2_8, add_IsMutedChanged .. get_IsDocumentPlayingAudio
    Slot webview_9_slots[9];  // ICoreWebView2_9, add_IsDefaultDownloadDialogOpenChanged ..
                              //   put_DefaultDownloadDialogMargin
    Slot webview_10_slots[2];  // ICoreWebView2_10, add_/remove_BasicAuthenticationRequested
    Slot webview_11_slots[3];  // ICoreWebView2_11, CallDevToolsProtocolMethodForSession,
                               //   add_/remove_ContextMenuRequested
    Slot webview_12_slots[3];  // ICoreWebView2_12, add_/remove_StatusBarTextChanged,
                               // get_StatusBarText
    Slot webview_13_slots[1];  // ICoreWebView2_13, get_Profile
    Slot webview_14_slots[3];  // ICoreWebView2_14, add_/remove_ServerCertificateErrorDetected,
                               //   ClearServerCertificateErrorActions
    Slot webview_15_slots[4];  // ICoreWebView2_15, add_/remove_FaviconChanged, get_FaviconUri,
                               //   GetFavicon
    Slot Print;
    // Only opens the dialog and returns; the result does not tell whether the user printed.
    HRESULT(STDMETHODCALLTYPE* ShowPrintUI)(ICoreWebView2_16*, COREWEBVIEW2_PRINT_DIALOG_KIND);
};
struct ICoreWebView2_16 {
    const ICoreWebView2_16Vtbl* vtbl;
};
// ShowPrintUI is the 112th slot after IUnknown's three (ICoreWebView2_16: Print, ShowPrintUI,
// PrintToPdfStream).
static_assert(offsetof(ICoreWebView2_16Vtbl, ShowPrintUI) == (3 + 111) * sizeof(void*));

// Adds the context menu event, after every slot of ICoreWebView2 to ICoreWebView2_10.
struct ICoreWebView2_11Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2_11);
    // These ten arrays hold 96 slots. With IUnknown's three, CallDevToolsProtocolMethodForSession
    // gets index 99 and add_ContextMenuRequested 100. When one count changes, the same array in
    // the tables for versions 4 and 16 has to change as well.
    Slot webview_slots[58];    // ICoreWebView2
    Slot webview_2_slots[7];   // ICoreWebView2_2
    Slot webview_3_slots[5];   // ICoreWebView2_3
    Slot webview_4_slots[4];   // ICoreWebView2_4
    Slot webview_5_slots[2];   // ICoreWebView2_5
    Slot webview_6_slots[1];   // ICoreWebView2_6
    Slot webview_7_slots[1];   // ICoreWebView2_7
    Slot webview_8_slots[7];   // ICoreWebView2_8
    Slot webview_9_slots[9];   // ICoreWebView2_9
    Slot webview_10_slots[2];  // ICoreWebView2_10
    Slot CallDevToolsProtocolMethodForSession;
    HRESULT(STDMETHODCALLTYPE* add_ContextMenuRequested)
    (ICoreWebView2_11*, ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken*);
};
struct ICoreWebView2_11 {
    const ICoreWebView2_11Vtbl* vtbl;
};
// add_ContextMenuRequested is the 101st slot, after IUnknown's three.
static_assert(offsetof(ICoreWebView2_11Vtbl, add_ContextMenuRequested) == 100 * sizeof(void*));

// What the handler gets before a context menu is shown. It can edit the engine's list of items and
// let the engine show the menu, or mark the event as handled and suppress it.
struct ICoreWebView2ContextMenuRequestedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ContextMenuRequestedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_MenuItems)
    (ICoreWebView2ContextMenuRequestedEventArgs*, ICoreWebView2ContextMenuItemCollection**);
    HRESULT(STDMETHODCALLTYPE* get_ContextMenuTarget)
    (ICoreWebView2ContextMenuRequestedEventArgs*, ICoreWebView2ContextMenuTarget**);
    Slot get_Location;
    Slot put_SelectedCommandId;
    Slot get_SelectedCommandId;
    // TRUE keeps the engine's menu from opening. Left FALSE, the menu appears with whatever items
    // remain in the collection.
    HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2ContextMenuRequestedEventArgs*, BOOL);
};
struct ICoreWebView2ContextMenuRequestedEventArgs {
    const ICoreWebView2ContextMenuRequestedEventArgsVtbl* vtbl;
};

// Describes what was clicked. The unused slots between the two getters keep get_HasSelection at
// index 14, after IUnknown's three and eleven of its own.
struct ICoreWebView2ContextMenuTargetVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ContextMenuTarget);
    Slot get_Kind;
    HRESULT(STDMETHODCALLTYPE* get_IsEditable)(ICoreWebView2ContextMenuTarget*, BOOL*);
    Slot get_IsRequestedForMainFrame;
    Slot get_PageUri;
    Slot get_FrameUri;
    Slot get_HasLinkUri;
    Slot get_LinkUri;
    Slot get_HasLinkText;
    Slot get_LinkText;
    Slot get_HasSourceUri;
    Slot get_SourceUri;
    HRESULT(STDMETHODCALLTYPE* get_HasSelection)(ICoreWebView2ContextMenuTarget*, BOOL*);
};
struct ICoreWebView2ContextMenuTarget {
    const ICoreWebView2ContextMenuTargetVtbl* vtbl;
};

// A live list: changes made during the event show up in the menu that opens.
struct ICoreWebView2ContextMenuItemCollectionVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ContextMenuItemCollection);
    HRESULT(STDMETHODCALLTYPE* get_Count)(ICoreWebView2ContextMenuItemCollection*, UINT32*);
    // Indexes run from 0 to the count less one. The item comes with a reference that the caller
    // releases, even when it goes on to remove the item.
    HRESULT(STDMETHODCALLTYPE* GetValueAtIndex)
    (ICoreWebView2ContextMenuItemCollection*, UINT32, ICoreWebView2ContextMenuItem**);
    // Removal moves the later items down by one, so a loop that removes while it walks goes from
    // the last index to the first; upwards it would skip the item after each removed one.
    HRESULT(STDMETHODCALLTYPE* RemoveValueAtIndex)(ICoreWebView2ContextMenuItemCollection*, UINT32);
};
struct ICoreWebView2ContextMenuItemCollection {
    const ICoreWebView2ContextMenuItemCollectionVtbl* vtbl;
};

struct ICoreWebView2ContextMenuItemVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ContextMenuItem);
    // The name of the command, which does not change with the display language as the label does,
    // so items can be picked by it.
    HRESULT(STDMETHODCALLTYPE* get_Name)(ICoreWebView2ContextMenuItem*, LPWSTR*);
};
struct ICoreWebView2ContextMenuItem {
    const ICoreWebView2ContextMenuItemVtbl* vtbl;
};

// Switches for the view, obtained with get_Settings. Changes count from the next navigation of the
// main page, so they are made before the first Navigate. The 18 slots come in get and put pairs,
// also where the host only writes.
struct ICoreWebView2SettingsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Settings);
    Slot get_IsScriptEnabled;
    Slot put_IsScriptEnabled;
    Slot get_IsWebMessageEnabled;
    // While this is off, messages posted by the page do not raise WebMessageReceived and those
    // posted by the host do not arrive.
    HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_AreDefaultScriptDialogsEnabled;
    // FALSE hands alert, confirm, prompt and beforeunload to the ScriptDialogOpening event.
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_IsStatusBarEnabled;
    HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_AreDevToolsEnabled;
    HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_AreDefaultContextMenusEnabled;
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_AreHostObjectsAllowed;
    HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL);
    Slot get_IsZoomControlEnabled;
    HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL);
    Slot get_IsBuiltInErrorPageEnabled;
    Slot put_IsBuiltInErrorPageEnabled;
};
struct ICoreWebView2Settings {
    const ICoreWebView2SettingsVtbl* vtbl;
};

// Settings with the browser's own accelerator keys (through ICoreWebView2Settings2's two slots).
struct ICoreWebView2Settings3Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Settings3);
    // 3 + 18 + 2 slots come first, so the getter below has index 23 and
    // put_AreBrowserAcceleratorKeysEnabled 24.
    Slot settings_slots[18];   // ICoreWebView2Settings, get_IsScriptEnabled ..
                               // put_IsBuiltInErrorPageEnabled
    Slot settings_2_slots[2];  // ICoreWebView2Settings2, get_UserAgent, put_UserAgent
    Slot get_AreBrowserAcceleratorKeysEnabled;
    // Turns off keys such as those for reload, find and print, while keys for editing text and
    // moving the caret keep working.
    HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)(ICoreWebView2Settings3*, BOOL);
};
struct ICoreWebView2Settings3 {
    const ICoreWebView2Settings3Vtbl* vtbl;
};

// Controller with the external-drop switch (through ICoreWebView2Controller2 and 3).
struct ICoreWebView2Controller4Vtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Controller4);
    // 3 + 23 + 2 + 8 = 36 slots come before the interface's own pair, so put_AllowExternalDrop has
    // index 37, byte 296 in a 64-bit build.
    Slot controller_slots[23];   // ICoreWebView2Controller, get_IsVisible .. get_CoreWebView2
    Slot controller_2_slots[2];  // ICoreWebView2Controller2, the default background colour
    Slot controller_3_slots[8];  // ICoreWebView2Controller3, get_RasterizationScale ..
                                 // put_BoundsMode
    Slot get_AllowExternalDrop;
    // FALSE stops files and other content from outside the view being dropped onto the page.
    HRESULT(STDMETHODCALLTYPE* put_AllowExternalDrop)(ICoreWebView2Controller4*, BOOL);
};
struct ICoreWebView2Controller4 {
    const ICoreWebView2Controller4Vtbl* vtbl;
};

// The request behind a WebResourceRequested event. The table stops at get_Method, as the host
// reads neither the body nor the headers.
struct ICoreWebView2WebResourceRequestVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2WebResourceRequest);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR*);
    Slot put_Uri;
    HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest*, LPWSTR*);
};
struct ICoreWebView2WebResourceRequest {
    const ICoreWebView2WebResourceRequestVtbl* vtbl;
};

// Made by CreateWebResourceResponse and handed to put_Response. As its table is untyped, the
// creator's own reference can be released only through a cast to IUnknown, whose slots begin every
// COM table.
struct ICoreWebView2WebResourceResponse {
    const void* vtbl;  // only passed on, with its IUnknown slots used by the engine
};

struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2WebResourceRequestedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Request)
    (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest**);
    Slot get_Response;
    // Supplies the answer in place of the engine's own fetch. When no response is set, the request
    // goes on as usual.
    HRESULT(STDMETHODCALLTYPE* put_Response)
    (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse*);
};
struct ICoreWebView2WebResourceRequestedEventArgs {
    const ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
};

struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventArgs);
    // The address of the document that posted the message, by which the handler can tell its own
    // page from another document.
    HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
    // Gives JSON for whatever the page posted: an object arrives as an object, a plain string as a
    // quoted one. parse_json_object accepts only the former, after conversion to UTF-8.
    HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)
    (ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
};
struct ICoreWebView2WebMessageReceivedEventArgs {
    const ICoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
};

// Serves the events of the main page and of frames alike, so a handler that treats them
// differently has to know which one it was registered for.
struct ICoreWebView2NavigationStartingEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
    (ICoreWebView2NavigationStartingEventArgs*, BOOL*);
    Slot get_IsRedirected;
    Slot get_RequestHeaders;
    Slot get_Cancel;
    // TRUE stops the navigation before the document changes. It has to be set before the handler
    // returns, because this event offers no deferral.
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL);
};
struct ICoreWebView2NavigationStartingEventArgs {
    const ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
};

struct ICoreWebView2NavigationCompletedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2NavigationCompletedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(ICoreWebView2NavigationCompletedEventArgs*, BOOL*);
    // Says why a navigation failed and is of use only when get_IsSuccess gave FALSE. The int
    // stands in for an enumeration of the same size.
    HRESULT(STDMETHODCALLTYPE* get_WebErrorStatus)
    (ICoreWebView2NavigationCompletedEventArgs*, int*);
};
struct ICoreWebView2NavigationCompletedEventArgs {
    const ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl;
};

struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2NewWindowRequestedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR*);
    Slot put_NewWindow;
    Slot get_NewWindow;
    // TRUE without a window set through put_NewWindow means that no popup opens; left FALSE, the
    // engine opens one of its own.
    HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL);
    Slot get_Handled;
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
    (ICoreWebView2NewWindowRequestedEventArgs*, BOOL*);
};
struct ICoreWebView2NewWindowRequestedEventArgs {
    const ICoreWebView2NewWindowRequestedEventArgsVtbl* vtbl;
};

// Raised before a file is written, which is the time to cancel the download or choose another
// place for it.
struct ICoreWebView2DownloadStartingEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2DownloadStartingEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_DownloadOperation)
    (ICoreWebView2DownloadStartingEventArgs*, ICoreWebView2DownloadOperation**);
    Slot get_Cancel;
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2DownloadStartingEventArgs*, BOOL);
    HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)
    (ICoreWebView2DownloadStartingEventArgs*, LPWSTR*);
    // Takes a full path including the file name. get_ResultFilePath gives the engine's own
    // proposal, from which the name can be kept.
    HRESULT(STDMETHODCALLTYPE* put_ResultFilePath)
    (ICoreWebView2DownloadStartingEventArgs*, LPCWSTR);
};
struct ICoreWebView2DownloadStartingEventArgs {
    const ICoreWebView2DownloadStartingEventArgsVtbl* vtbl;
};

// One download, from its start to its end.
struct ICoreWebView2DownloadOperationVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2DownloadOperation);
    // The four unused event slots come first, so add_StateChanged has index 7 after IUnknown's
    // three.
    Slot add_BytesReceivedChanged;
    Slot remove_BytesReceivedChanged;
    Slot add_EstimatedEndTimeChanged;
    Slot remove_EstimatedEndTimeChanged;
    // The handler gets no details of the change, so it asks the operation with get_State. The
    // operation must be kept referenced for as long as the host wants to follow it.
    HRESULT(STDMETHODCALLTYPE* add_StateChanged)
    (ICoreWebView2DownloadOperation*, ICoreWebView2StateChangedEventHandler*,
     EventRegistrationToken*);
    // Needs the token that add_StateChanged filled in, which is why it has to be stored with the
    // download.
    HRESULT(STDMETHODCALLTYPE* remove_StateChanged)
    (ICoreWebView2DownloadOperation*, EventRegistrationToken);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2DownloadOperation*, LPWSTR*);
    Slot get_ContentDisposition;
    Slot get_MimeType;
    Slot get_TotalBytesToReceive;
    Slot get_BytesReceived;
    Slot get_EstimatedEndTime;
    HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)(ICoreWebView2DownloadOperation*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_State)
    (ICoreWebView2DownloadOperation*, COREWEBVIEW2_DOWNLOAD_STATE*);
    // Meaningful only in the interrupted state. The int again takes the place of an enumeration.
    HRESULT(STDMETHODCALLTYPE* get_InterruptReason)(ICoreWebView2DownloadOperation*, int*);
};
struct ICoreWebView2DownloadOperation {
    const ICoreWebView2DownloadOperationVtbl* vtbl;
};

// Keeps an event open after its handler has returned. Complete must be called on every path,
// failures included, since the page's script stays blocked until then.
struct ICoreWebView2DeferralVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2Deferral);
    HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral*);
};
struct ICoreWebView2Deferral {
    const ICoreWebView2DeferralVtbl* vtbl;
};

struct ICoreWebView2ScriptDialogOpeningEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ScriptDialogOpeningEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2ScriptDialogOpeningEventArgs*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_Kind)
    (ICoreWebView2ScriptDialogOpeningEventArgs*, COREWEBVIEW2_SCRIPT_DIALOG_KIND*);
    HRESULT(STDMETHODCALLTYPE* get_Message)(ICoreWebView2ScriptDialogOpeningEventArgs*, LPWSTR*);
    // Answers OK. There is no call for declining: a handler that finishes without Accept has
    // cancelled the dialog.
    HRESULT(STDMETHODCALLTYPE* Accept)(ICoreWebView2ScriptDialogOpeningEventArgs*);
    HRESULT(STDMETHODCALLTYPE* get_DefaultText)
    (ICoreWebView2ScriptDialogOpeningEventArgs*, LPWSTR*);
    Slot get_ResultText;
    // The text that prompt() returns to the page. It counts only together with Accept, and has to
    // be set before the event ends.
    HRESULT(STDMETHODCALLTYPE* put_ResultText)
    (ICoreWebView2ScriptDialogOpeningEventArgs*, LPCWSTR);
    // Lets the host show its own dialog after the handler has returned, which avoids running a
    // nested message loop inside the engine's callback. The arguments must be kept referenced
    // until the deferral is completed.
    HRESULT(STDMETHODCALLTYPE* GetDeferral)
    (ICoreWebView2ScriptDialogOpeningEventArgs*, ICoreWebView2Deferral**);
};
struct ICoreWebView2ScriptDialogOpeningEventArgs {
    const ICoreWebView2ScriptDialogOpeningEventArgsVtbl* vtbl;
};

struct ICoreWebView2ProcessFailedEventArgsVtbl {
    PELLIMO_WV2_UNKNOWN_SLOTS(ICoreWebView2ProcessFailedEventArgs);
    // A newer runtime may report a number the enumeration does not list. The fixed int type can
    // hold it, so a switch over the kind needs a default.
    HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)
    (ICoreWebView2ProcessFailedEventArgs*, COREWEBVIEW2_PROCESS_FAILED_KIND*);
};
struct ICoreWebView2ProcessFailedEventArgs {
    const ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
};

#undef PELLIMO_WV2_UNKNOWN_SLOTS

// Interface identifiers of what the host asks for with QueryInterface, and of the handlers it
// implements (the engine may ask a handler for its own identifier).
inline constexpr GUID kIID_ICoreWebView2_4 = {
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
// The identifier and the table must belong to the same version: a query with one and a cast to the
// other would compile and then call through wrong slots.
inline constexpr GUID kIID_ICoreWebView2_16 = {
    0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
inline constexpr GUID kIID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// The handler identifiers are compared in the host's own QueryInterface, which also has to accept
// IUnknown's and must add a reference when it succeeds.
inline constexpr GUID kIID_CreateEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIID_CreateControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kIID_AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID kIID_ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID kIID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kIID_NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID kIID_NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID kIID_WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kIID_WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID kIID_ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID kIID_DownloadStartingEventHandler = {
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
// Queried from the view like versions 4 and 16. Each version is asked for separately, so a runtime
// without this one may still offer the lower ones.
inline constexpr GUID kIID_ICoreWebView2_11 = {
    0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
inline constexpr GUID kIID_ContextMenuRequestedEventHandler = {
    0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
// Queried from the settings object and not from the view; when that fails, the accelerator keys
// cannot be switched off this way.
inline constexpr GUID kIID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
// Queried from the controller. The compiler cannot check the digits of these identifiers: a
// mistyped one shows only as E_NOINTERFACE at run time, just as an old runtime does.
inline constexpr GUID kIID_ICoreWebView2Controller4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID kIID_ScriptDialogOpeningEventHandler = {
    0xef381bf9, 0xafa8, 0x4e37, {0x91, 0xc4, 0x8a, 0xc4, 0x85, 0x24, 0xbd, 0xfb}};
inline constexpr GUID kIID_DocumentTitleChangedEventHandler = {
    0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
inline constexpr GUID kIID_StateChangedEventHandler = {
    0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};

}  // namespace pellimo::webview2
