// The main window's sizes in logical pixels, and one instance per session.
#include "win/window.h"

#include <gtest/gtest.h>

#include "core/app_identity.h"

using namespace pellimo;

namespace {

// Counts close requests and does nothing else, so a window that closes on request must have done
// so by itself.
class Recorder final : public win::WindowEvents {
  public:
    int closes = 0;
    void on_close_requested() override { ++closes; }
    void on_resized(const RECT&, bool) override {}
    void on_moved() override {}
    void on_focused() override {}
    void on_wake() override {}
    void on_notice_closed() override {}
    void on_theme_changed() override {}
    void on_timer(UINT_PTR) override {}
    void on_destroyed() override {}
    bool on_query_end_session() override { return true; }
    void on_end_session(bool) override {}
};

// The area inside the frame. A failed call leaves the rectangle zeroed and gives 0 by 0.
SIZE client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(MainWindow, OpensAtItsLogicalSizeAndKeepsItsMinimum) {
    // Has to come before the window is made, because a window keeps the awareness in force at its
    // creation.
    win::enable_dpi_awareness();
    // The window is given this object's address, so it must outlive the window, which is destroyed
    // before the test ends.
    Recorder events;
    HWND window = win::create_main_window(&events, false);
    ASSERT_NE(window, nullptr);
    // Expected sizes follow the window's own DPI, so the test also holds on a scaled screen.
    const UINT dpi = win::window_dpi(window);
    SIZE size = client_size(window);
    EXPECT_EQ(size.cx, win::scale_for_dpi(core::kDefaultWidth, dpi));
    EXPECT_EQ(size.cy, win::scale_for_dpi(core::kDefaultHeight, dpi));

    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    EXPECT_STREQ(title, L"Pellimo");

    // Asking for less than the minimum gets the minimum.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    size = client_size(window);
    EXPECT_EQ(size.cx, win::scale_for_dpi(core::kMinWidth, dpi));
    EXPECT_EQ(size.cy, win::scale_for_dpi(core::kMinHeight, dpi));
    // Starts zeroed, so the minimum found below was filled in by the window's handler.
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The minimum track size includes the frame, so the client minimum is turned into an outer
    // size first.
    const SIZE least = win::outer_size(window, win::scale_for_dpi(core::kMinWidth, dpi),
                                       win::scale_for_dpi(core::kMinHeight, dpi), dpi);
    EXPECT_EQ(info.ptMinTrackSize.x, least.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, least.cy);

    // The close button goes to the owner, which decides; the window stays meanwhile.
    SendMessageW(window, WM_CLOSE, 0, 0);
    // SendMessageW returns only once the message is handled, so the count can be checked at once.
    EXPECT_EQ(events.closes, 1);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(win::find_running_window(), window);
    DestroyWindow(window);
    EXPECT_EQ(win::find_running_window(), nullptr);
}

TEST(MainWindow, ScalesLogicalPixels) {
    struct Case {
        int logical;
        UINT dpi;
        int physical;
    };
    // Physical is logical times DPI over 96: 1100 at 144 gives 1650, 740 at 120 gives 925. Each
    // case divides evenly, so rounding plays no part.
    const Case cases[] = {{1100, 96, 1100}, {1100, 144, 1650}, {740, 120, 925}, {360, 192, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(win::scale_for_dpi(c.logical, c.dpi), c.physical);
    }
}

TEST(SingleInstance, OnlyTheFirstStartHoldsTheSession) {
    // Held by pointer so that it can be released in the middle of the test.
    auto first = std::make_unique<win::SingleInstance>();
    EXPECT_TRUE(first->first());
    {
        win::SingleInstance second;
        EXPECT_FALSE(second.first());
    }
    // The refused second instance is already gone; after this release a new start must be first
    // again, so neither of them may keep the session taken.
    first.reset();
    win::SingleInstance after;
    EXPECT_TRUE(after.first());
}

}  // namespace
