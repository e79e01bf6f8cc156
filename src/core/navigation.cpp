#include "core/navigation.h"

namespace pellimo::core {

bool PageAddress::is_page(std::string_view uri) const {
    return uri.starts_with(page) && (uri.size() == page.size() || uri[page.size()] == '#');
}

bool PageAddress::is_own_blob(std::string_view uri) const {
    constexpr std::string_view kBlob = "blob:";
    if (!uri.starts_with(kBlob)) {
        return false;
    }
    uri.remove_prefix(kBlob.size());
    return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

bool is_web_uri(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://");
}

namespace {

NavigationVerdict elsewhere(std::string_view uri, NavigationKind kind) {
    return kind == NavigationKind::LinkClicked && is_web_uri(uri) ? NavigationVerdict::OpenInBrowser
                                                                  : NavigationVerdict::Refuse;
}

}  // namespace

NavigationVerdict decide_navigation(const PageAddress& page, Phase phase, std::string_view uri,
                                    NavigationKind kind, PageLoad page_load) {
    // The page itself when the host loads it, a move to a fragment of it (which stays in the
    // document), and the empty document that closing loads; nothing else, so a dropped file, a
    // link or a reload never replaces the page.
    if (page.is_page(uri)) {
        const bool fragment_only = uri.size() > page.page.size();
        return fragment_only || page_load == PageLoad::Ordered ? NavigationVerdict::Allow
                                                               : NavigationVerdict::Refuse;
    }
    if (phase == Phase::Closing && uri == kBlankPage) {
        return NavigationVerdict::Allow;
    }
    // The page's exports are <a download> links to blob: URLs it made itself. Engines may
    // present them as navigations; they are downloads.
    if (phase == Phase::Running && page.is_own_blob(uri)) {
        return NavigationVerdict::Download;
    }
    return elsewhere(uri, kind);
}

NavigationVerdict decide_new_window(std::string_view uri, NavigationKind kind) {
    return elsewhere(uri, kind);
}

}  // namespace pellimo::core
