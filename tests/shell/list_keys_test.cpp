// The list as a user of today works it: arrows, pages, Home and End, the
// wheel, and Enter, all through the widgets.
#include <string>
#include <vector>

#include "common/shell_state.h"
#include "platform/gdi.h"
#include "shell_fixture.h"

namespace kvr::testing {
namespace {

class ListKeysTest : public ShellTest {
 protected:
  // The first document shown (0-based), read from the newest paint.
  long FirstShown() {
    const auto texts = PaintedTexts();
    if (texts.size() < 2) return -1;
    const size_t at = texts[1].find("DOC");
    return at == std::string::npos ? -1 : std::stol(texts[1].substr(at + 3)) - 1;
  }
  void Key(int vk) {
    kvr::test::PressKey(window_, vk);
    kvr::test::PumpMessages();
  }
  // What the selection shows: the highlighted line belongs to the selected document.
  void ExpectHighlightOnSelection(const std::string& where) {
    EXPECT_EQ(g_shell.highlightedLine, g_shell.selectedIndex - g_shell.verticalPosition + 1) << where;
    const int h = LineHeight();
    const int y = g_shell.highlightedLine * h + h / 2;
    EXPECT_EQ(kvr::test::ClientPixel(window_, 2, y), RGB(255, 255, 255) ^ 0xFFFFFF) << where << ": inverted";
  }
};

TEST_F(ListKeysTest, ArrowsPagesHomeAndEndMoveTheSelectionAndKeepItInView) {
  MakeFolder("F.KVR", 100);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(20);
  ASSERT_EQ(g_shell.visibleLines, 20);
  g_shell.selectedIndex = -1;
  struct Step {
    int key;
    const char* name;
    long selected;
    long first;
  } steps[] = {
      {VK_DOWN, "Down with nothing selected", 0, 0},
      {VK_DOWN, "Down", 1, 0},
      {VK_UP, "Up", 0, 0},
      {VK_UP, "Up at the first", 0, 0},
      {VK_NEXT, "Page Down", 20, 1},  // the view moves just far enough
      {VK_NEXT, "Page Down", 40, 21},
      {VK_PRIOR, "Page Up", 20, 20},
      {VK_END, "End", 99, 80},
      {VK_DOWN, "Down at the last", 99, 80},
      {VK_UP, "Up", 98, 80},
      {VK_HOME, "Home", 0, 0},
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(g_shell.selectedIndex, s.selected) << s.name;
    EXPECT_EQ(FirstShown(), s.first) << s.name;
    EXPECT_EQ(GetScrollPos(window_, SB_VERT), s.first) << s.name;
    ExpectHighlightOnSelection(s.name);
  }
}

TEST_F(ListKeysTest, LeftAndRightScrollSideways) {
  MakeFolder("F.KVR", 3);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10, 100 * CharWidth());
  ASSERT_TRUE(kvr::test::ScrollBarShown(window_, SB_HORZ));
  Key(VK_RIGHT);
  Key(VK_RIGHT);
  EXPECT_EQ(g_shell.horizontalOffset, 2);
  EXPECT_EQ(PaintedTexts()[0].size(), 122u);
  Key(VK_LEFT);
  EXPECT_EQ(g_shell.horizontalOffset, 1);
  EXPECT_EQ(GetScrollPos(window_, SB_HORZ), 1);
}

TEST_F(ListKeysTest, TheWheelScrollsThreeLinesAndSidewaysWithShift) {
  MakeFolder("F.KVR", 100);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(20, 100 * CharWidth());
  struct Step {
    int notches;
    bool shift;
    long first;
    int offset;
  } steps[] = {
      {-1, false, 3, 0},  {-2, false, 9, 0}, {1, false, 6, 0},   {5, false, 0, 0},
      {-1, true, 0, 3},   {1, true, 0, 0},   {-40, false, 80, 0},  // held at the last page
  };
  for (const Step& s : steps) {
    kvr::test::TurnWheel(window_, s.notches, s.shift);
    EXPECT_EQ(FirstShown(), s.first) << s.notches << (s.shift ? " with Shift" : "");
    EXPECT_EQ(g_shell.horizontalOffset, s.offset) << s.notches;
  }
  // Everything fits: no bar, and the wheel moves nothing.
  ShowLines(120, 1200);
  ASSERT_FALSE(kvr::test::ScrollBarShown(window_, SB_VERT));
  kvr::test::TurnWheel(window_, -1);
  EXPECT_EQ(FirstShown(), 0);
  EXPECT_EQ(g_shell.verticalPosition, 0);
}

TEST_F(ListKeysTest, EnterActsAsADoubleClickOnTheSelectedLine) {
  MakeFolder("F.KVR", 100);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(20);
  const int h = LineHeight();
  struct Case {
    const char* name;
    long selected;  // -1: none
    bool doubleClick;
    long first;     // the view once Enter has been handled
  } cases[] = {
      {"nothing selected", -1, false, 0},
      {"a line in view", 5, true, 0},
      {"a line scrolled out of view", 60, true, 41},
  };
  for (const Case& c : cases) {
    SendMessage(window_, WM_VSCROLL, SB_TOP, 0);
    kvr::test::PumpMessages();
    const size_t dialogsBefore = ui_->dialogs().size();
    g_shell.selectedIndex = c.selected;
    kvr::test::PressKey(window_, VK_RETURN);
    std::vector<MSG> doubleClicks;
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_LBUTTONDBLCLK) doubleClicks.push_back(msg);
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    EXPECT_EQ(FirstShown(), c.first) << c.name;
    ASSERT_EQ(doubleClicks.size(), c.doubleClick ? 1u : 0u) << c.name;
    if (!c.doubleClick) continue;
    EXPECT_EQ(doubleClicks[0].hwnd, window_);
    // At the selected line, where a double click on it would be.
    const int y = static_cast<short>(HIWORD(static_cast<DWORD>(doubleClicks[0].lParam)));
    EXPECT_EQ(y / h, c.selected - c.first + 1) << c.name;
    EXPECT_EQ(g_shell.selectedIndex, c.selected) << c.name;
    // The double click's action ran: View, as the settings word chooses.
    ASSERT_EQ(ui_->dialogs().size(), dialogsBefore + 1) << c.name;
    EXPECT_EQ(ui_->dialogs().back().templateName, "VIEWBOX") << c.name;
  }
}

TEST_F(ListKeysTest, AFolderOfTheLargestSizeScrollsToItsEndByThumbKeyAndWheel) {
  MakeFolder("F.KVR", 65535);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(20);
  EXPECT_EQ(GetScrollPos(window_, SB_VERT), 0);
  kvr::test::DragScrollThumb(window_, SB_VERT, 40000);
  EXPECT_EQ(FirstShown(), 40000);
  EXPECT_EQ(GetScrollPos(window_, SB_VERT), 40000);
  Key(VK_END);
  EXPECT_EQ(FirstShown(), 65535 - 20);
  EXPECT_EQ(g_shell.selectedIndex, 65534);
  EXPECT_NE(PaintedTexts().back().find("DOC65535"), std::string::npos);
  kvr::test::TurnWheel(window_, 1);
  EXPECT_EQ(FirstShown(), 65535 - 23);
  Key(VK_UP);  // the selection, below the view now, comes back into it
  EXPECT_EQ(g_shell.selectedIndex, 65533);
  EXPECT_EQ(FirstShown(), 65533 - 19);
}

}  // namespace
}  // namespace kvr::testing
