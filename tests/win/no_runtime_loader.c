/* A WebView2Loader.dll for a machine without the WebView2 runtime: its one entry point answers
 * the way the loader does when it finds no runtime installed (ERROR_FILE_NOT_FOUND as an
 * HRESULT). Lets the tests see the host's start-up fail cleanly after its window is open. */
#include <windows.h>

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, void* options, void* handler) {
    (void)browser_folder;
    (void)user_data_folder;
    (void)options;
    (void)handler;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}
