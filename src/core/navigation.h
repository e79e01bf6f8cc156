// Where the web view may go: the page, the blank page that closing loads, and the page's own
// downloads. Web links open in the user's browser; everything else is refused.
#pragma once

#include <string>
#include <string_view>

namespace pellimo::core {

// The address the backend serves the page at, e.g. origin "pellimo://app" and page
// "pellimo://app/index.html". The origin must stay the same on every run: local storage is bound
// to it.
struct PageAddress {
    std::string origin;
    std::string page;

    // The page itself, with or without a fragment.
    bool is_page(std::string_view uri) const;
    // A blob: URL the page made itself (its exports).
    bool is_own_blob(std::string_view uri) const;
};

// The empty document that closing loads to run the page's pagehide handlers.
inline constexpr std::string_view kBlankPage = "about:blank";

// An http(s) address, which belongs in the user's browser.
bool is_web_uri(std::string_view uri);

enum class NavigationKind {
    Other,        // loads by script, redirects, reloads, form posts, dropped files
    LinkClicked,  // the user clicked a link in the view
};

enum class NavigationVerdict {
    Allow,          // the view may load it
    Download,       // it is a download, never a replacement for the page
    OpenInBrowser,  // refused in the view; the user's browser opens it
    Refuse,         // refused
};

// The phase of the host's life a navigation arrives in (see closing.h).
enum class Phase { Idle, Running, Closing, Finished };

// Whether the host itself asked the view to load the page: at start-up, and again after the
// page's web process ended. Any other load of the page is the page reloading itself (a script, a
// refresh written into the document, a link to its own address), which is refused: a reload
// would drop the note being typed and run the start-up again under the page's control.
enum class PageLoad { NotOrdered, Ordered };

// A navigation of the view's main frame.
NavigationVerdict decide_navigation(const PageAddress& page, Phase phase, std::string_view uri,
                                    NavigationKind kind, PageLoad page_load);

// A request for a new window (target=_blank, window.open): there is never a second window.
NavigationVerdict decide_new_window(std::string_view uri, NavigationKind kind);

}  // namespace pellimo::core
