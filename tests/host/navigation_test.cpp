// Where the view may go, decided from the address, the kind of navigation and the host's phase.
#include "core/navigation.h"

#include <gtest/gtest.h>

namespace {

using pellimo::core::NavigationKind;
using pellimo::core::NavigationVerdict;
using pellimo::core::PageAddress;
using pellimo::core::PageLoad;
using pellimo::core::Phase;

const PageAddress kPage{"pellimo://app", "pellimo://app/index.html"};

TEST(Navigation, MainFrameGoesOnlyToThePageTheBlankPageWhenClosingAndOwnDownloads) {
    constexpr auto Link = NavigationKind::LinkClicked;
    constexpr auto Other = NavigationKind::Other;
    constexpr auto Ordered = PageLoad::Ordered;
    constexpr auto Unasked = PageLoad::NotOrdered;
    struct {
        const char* uri;
        Phase phase;
        NavigationKind kind;
        NavigationVerdict expected;
        PageLoad page_load = PageLoad::NotOrdered;
    } cases[] = {
        // The page loads when the host asks for it (start-up, after its web process ended) ...
        {"pellimo://app/index.html", Phase::Running, Other, NavigationVerdict::Allow, Ordered},
        {"pellimo://app/index.html", Phase::Idle, Other, NavigationVerdict::Allow, Ordered},
        // ... and never reloads itself: by script, by a refresh, by a link to its own address.
        {"pellimo://app/index.html", Phase::Running, Other, NavigationVerdict::Refuse, Unasked},
        {"pellimo://app/index.html", Phase::Running, Link, NavigationVerdict::Refuse, Unasked},
        {"pellimo://app/index.html", Phase::Closing, Other, NavigationVerdict::Refuse, Unasked},
        // A move to a fragment stays in the document.
        {"pellimo://app/index.html#note-3", Phase::Running, Link, NavigationVerdict::Allow},
        // Ordering the page's load opens no other address.
        {"pellimo://app/other.html", Phase::Running, Other, NavigationVerdict::Refuse, Ordered},
        {"https://example.org/", Phase::Running, Other, NavigationVerdict::Refuse, Ordered},
        {"pellimo://app/index.html?x=1", Phase::Running, Other, NavigationVerdict::Refuse},
        {"pellimo://app/index.htmlx", Phase::Running, Other, NavigationVerdict::Refuse},
        {"pellimo://app/other.html", Phase::Running, Link, NavigationVerdict::Refuse},
        {"pellimo://application/index.html", Phase::Running, Other, NavigationVerdict::Refuse},
        // The blank page is for closing only.
        {"about:blank", Phase::Closing, Other, NavigationVerdict::Allow},
        {"about:blank", Phase::Running, Other, NavigationVerdict::Refuse},
        {"about:blankx", Phase::Closing, Other, NavigationVerdict::Refuse},
        // The page's own blob: links are downloads while it runs, and nobody else's are.
        {"blob:pellimo://app/6c1a-77", Phase::Running, Link, NavigationVerdict::Download},
        {"blob:pellimo://app/6c1a-77", Phase::Running, Other, NavigationVerdict::Download},
        {"blob:pellimo://app/6c1a-77", Phase::Closing, Link, NavigationVerdict::Refuse},
        {"blob:pellimo://application/1", Phase::Running, Link, NavigationVerdict::Refuse},
        {"blob:https://example.org/1", Phase::Running, Link, NavigationVerdict::Refuse},
        {"blob:pellimo://app", Phase::Running, Link, NavigationVerdict::Refuse},
        // Web links the user clicked open in the browser; scripted loads of them do not.
        {"https://example.org/a?b#c", Phase::Running, Link, NavigationVerdict::OpenInBrowser},
        {"http://example.org/", Phase::Running, Link, NavigationVerdict::OpenInBrowser},
        {"https://example.org/", Phase::Running, Other, NavigationVerdict::Refuse},
        {"https://example.org/", Phase::Closing, Link, NavigationVerdict::OpenInBrowser},
        // Everything else stays out.
        {"file:///etc/passwd", Phase::Running, Link, NavigationVerdict::Refuse},
        {"file:///home/u/notes.html", Phase::Running, Other, NavigationVerdict::Refuse},
        {"javascript:alert(1)", Phase::Running, Link, NavigationVerdict::Refuse},
        {"data:text/html,<p>x", Phase::Running, Link, NavigationVerdict::Refuse},
        {"mailto:a@example.org", Phase::Running, Link, NavigationVerdict::Refuse},
        {"HTTPS://example.org/", Phase::Running, Link, NavigationVerdict::Refuse},
        {"", Phase::Running, Other, NavigationVerdict::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uri << " in phase " << static_cast<int>(c.phase)
                                        << (c.kind == Link ? " clicked" : "")
                                        << (c.page_load == Ordered ? " ordered" : ""));
        EXPECT_EQ(pellimo::core::decide_navigation(kPage, c.phase, c.uri, c.kind, c.page_load),
                  c.expected);
    }
}

TEST(Navigation, ANewWindowIsNeverOpenedButAClickedWebLinkGoesToTheBrowser) {
    struct {
        const char* uri;
        NavigationKind kind;
        NavigationVerdict expected;
    } cases[] = {
        {"https://example.org/", NavigationKind::LinkClicked, NavigationVerdict::OpenInBrowser},
        {"https://example.org/", NavigationKind::Other, NavigationVerdict::Refuse},
        {"pellimo://app/index.html", NavigationKind::LinkClicked, NavigationVerdict::Refuse},
        {"blob:pellimo://app/1", NavigationKind::LinkClicked, NavigationVerdict::Refuse},
        {"about:blank", NavigationKind::Other, NavigationVerdict::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(pellimo::core::decide_new_window(c.uri, c.kind), c.expected);
    }
}

}  // namespace
