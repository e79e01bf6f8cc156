// window.pellimoHost for WebView2: the contract script with a transport over the engine's
// web-message channel (window.chrome.webview), pairing answers with calls by request id.
#pragma once

#include <string>

namespace pellimo::win {

// The whole script the host injects before the page's own scripts. It installs pellimoHost in
// the top-level document only, and only where the engine's message channel exists.
std::string bridge_script();

}  // namespace pellimo::win
