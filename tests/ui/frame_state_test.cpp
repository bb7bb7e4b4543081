// What a frame keeps between calls: its shown state after early minimizes, a
// thumb the mouse holds, a size that changes while it paints, the wheel.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/ui/fake_app.h"

namespace {

class FrameStateTest : public UiTest {
 protected:
  // Lets the display server's answers come in and be handled.
  static void Settle() {
    for (int i = 0; i < 20; ++i) {
      kvr::test::PumpMessages();
      usleep(10 * 1000);
    }
  }
};

// Start-up shows the window minimized twice before its real show. Without a
// window manager that left the frame hidden for good: the first paint came,
// later ones did not. Run by ctest under Xvfb, where the fault lived, and
// offscreen.
TEST_F(FrameStateTest, MinimizedBeforeItsFirstShowItStillPaintsAfterTheNormalShow) {
  HWND window = CreateWindow("FakeClass", "Fake", WS_OVERLAPPEDWINDOW | WS_VSCROLL, CW_USEDEFAULT, 0,
                             CW_USEDEFAULT, 0, 0, 0, kvr::ui::Instance(), nullptr);
  ASSERT_NE(window, 0);
  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, SW_SHOWMINIMIZED);
  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, SW_SHOWMINIMIZED);
  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  EXPECT_EQ(g_app.paints, 1);
  EXPECT_TRUE(IsWindowVisible(window));
  for (int round = 2; round <= 4; ++round) {
    Settle();
    InvalidateRect(window, nullptr, FALSE);
    kvr::test::PumpMessages();
    EXPECT_EQ(g_app.paints, round) << "the paint after the show's state settled, round " << round;
  }
}

TEST_F(FrameStateTest, AMinimizeWithNoNormalShowAfterItStillMinimizes) {
  HWND window = CreateWindow("FakeClass", "Fake", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0,
                             kvr::ui::Instance(), nullptr);
  ASSERT_NE(window, 0);
  ShowWindow(window, SW_SHOWMINIMIZED);
  Settle();
  EXPECT_TRUE(IsWindowVisible(window));
  InvalidateRect(window, nullptr, TRUE);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_app.paints, 0) << "a minimized window does not paint";
}

// The list sets the thumb back to its own position on every code, as the
// folder list does; the thumb being dragged must not follow.
TEST_F(FrameStateTest, AThumbHeldByTheMouseStaysWhereTheMouseHasIt) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  SetScrollRange(window, SB_VERT, 0, 40000, TRUE);
  SetScrollPos(window, SB_VERT, 5, TRUE);
  int position = 5;
  g_app.onMessage = [&position](HWND w, UINT message, WPARAM code, LPARAM lParam) {
    if (message != WM_VSCROLL) return;
    if (code == SB_THUMBPOSITION) position = LOWORD(static_cast<DWORD>(lParam));
    SetScrollPos(w, SB_VERT, position, TRUE);
  };
  g_app.log.clear();
  kvr::test::DragScrollThumb(window, SB_VERT, 36000);
  const auto drag = g_app.Only(WM_VSCROLL);
  ASSERT_EQ(drag.size(), 3u);
  EXPECT_EQ(drag[0].wParam, SB_THUMBTRACK);
  EXPECT_EQ(drag[1].wParam, SB_THUMBPOSITION);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(drag[1].lParam)), 36000) << "the release carries where the mouse let go";
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 36000);
  EXPECT_EQ(position, 36000);
}

// A paint that shows or hides a scroll bar changes the client area under it;
// what it drew was measured for the old size, so another paint follows even
// though the paint validated the whole window.
TEST_F(FrameStateTest, APaintThatResizesTheClientAreaIsFollowedByAnother) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  ASSERT_TRUE(kvr::test::ScrollBarShown(window, SB_VERT));
  std::vector<LONG> widths;
  g_app.duringPaint = [&widths](HWND w) {
    RECT client;
    GetClientRect(w, &client);
    widths.push_back(client.right);
    SetScrollRange(w, SB_VERT, 0, 0, TRUE);  // everything fits now
    ValidateRect(w, nullptr);
  };
  InvalidateRect(window, nullptr, FALSE);
  kvr::test::PumpMessages();
  ASSERT_EQ(widths.size(), 2u) << "one paint for the old size, one for the new";
  EXPECT_GT(widths[1], widths[0]);
  // Nothing changes size now: one paint per invalidation again.
  InvalidateRect(window, nullptr, FALSE);
  kvr::test::PumpMessages();
  EXPECT_EQ(widths.size(), 3u);
}

TEST_F(FrameStateTest, TheWheelWorksTheShownBarsArrows) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  SetScrollRange(window, SB_VERT, 0, 50, TRUE);
  SetScrollRange(window, SB_HORZ, 0, 50, TRUE);
  struct Case {
    int notches;
    bool shift;
    UINT message;
    int code;
    size_t steps;
  } cases[] = {
      {-1, false, WM_VSCROLL, SB_LINEDOWN, 3},
      {2, false, WM_VSCROLL, SB_LINEUP, 6},
      {-1, true, WM_HSCROLL, SB_LINERIGHT, 3},
      {1, true, WM_HSCROLL, SB_LINELEFT, 3},
  };
  for (const Case& c : cases) {
    g_app.log.clear();
    kvr::test::TurnWheel(window, c.notches, c.shift);
    const auto scrolls = g_app.Only(c.message);
    ASSERT_EQ(scrolls.size(), c.steps + 1) << c.notches << " shift " << c.shift;
    for (size_t i = 0; i < c.steps; ++i) EXPECT_EQ(scrolls[i].wParam, static_cast<WPARAM>(c.code));
    EXPECT_EQ(scrolls.back().wParam, SB_ENDSCROLL);
    EXPECT_TRUE(g_app.Only(c.message == WM_VSCROLL ? WM_HSCROLL : WM_VSCROLL).empty());
  }
  // A hidden bar takes nothing from the wheel.
  SetScrollRange(window, SB_VERT, 0, 0, TRUE);
  g_app.log.clear();
  kvr::test::TurnWheel(window, -1);
  EXPECT_TRUE(g_app.Only(WM_VSCROLL).empty());
}

}  // namespace
