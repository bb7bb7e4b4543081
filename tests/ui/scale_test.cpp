// Sizes that must hold at any scale: ctest runs these at the normal scale and
// again with QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include "tests/ui/fake_app.h"

namespace {

using kvr::test::UiScript;
using kvr::ui::DialogItemKind;

// Checks that a default-sized window fits the screen and that dialog texts fit their controls,
// using measured sizes so the same tests hold at any scale. For the dialog, a script is set up
// first, because DialogBox does not return until the dialog ends. The script measures the controls
// and then presses Escape, and the procedure here answers the resulting IDCANCEL with EndDialog,
// which lets the test go on to its checks.
BOOL QuietDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

class ScaleTest : public UiTest {};

TEST_F(ScaleTest, TheDefaultSizeFitsTheScreen) {
  HWND window = CreateWindow("FakeClass", "Fake", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, CW_USEDEFAULT, 0,
                             CW_USEDEFAULT, 0, 0, 0, kvr::ui::Instance(), nullptr);
  ASSERT_NE(window, 0);
  ShowWindow(window, SW_SHOWNORMAL);
  const RECT screen = kvr::test::AvailableScreenArea();
  const RECT frame = kvr::test::LookOfFrame(window).rect;
  // Compares extents rather than positions, so a frame placed partly off the screen would still
  // pass.
  EXPECT_LE(frame.right - frame.left, screen.right - screen.left);
  EXPECT_LE(frame.bottom - frame.top, screen.bottom - screen.top);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_GT(client.right, 200) << "still a useful size";
}

// The template sizes of the Settings dialog's column boxes: a short text in a
// box 25 units wide, a label that just holds its text.
TEST_F(ScaleTest, EveryTemplateTextFitsItsControl) {
  // The template registration outlasts the test, so the flag keeps a repeated run in the same
  // process from registering SCALEBOX twice.
  static bool registered = false;
  if (!registered) {
    kvr::ui::RegisterDialogTemplate({"SCALEBOX", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 120, 60,
                                     nullptr, nullptr, 0,
                                     {
                                         {201, DialogItemKind::CheckBox, "From", 10, 10, 25, 10, WS_TABSTOP},
                                         {202, DialogItemKind::CheckBox, "Subject", 10, 22, 35, 10, WS_TABSTOP},
                                         {203, DialogItemKind::LeftText, "Files in", 10, 34, 30, 10, 0},
                                     }});
    registered = true;
  }
  UiScript script;
  std::vector<int> tooNarrow;
  script.When("SCALEBOX")
      .Look([&](HWND d) {
        for (int id : {201, 202, 203})
          if (!kvr::test::TextFitsControl(GetDlgItem(d, id))) tooNarrow.push_back(id);
      })
      .Key(VK_ESCAPE);
  HWND owner = CreateFakeWindow();
  ASSERT_NE(owner, 0);
  DialogBox(kvr::ui::Instance(), "SCALEBOX", owner, QuietDialog);
  EXPECT_TRUE(tooNarrow.empty()) << "first too narrow: " << (tooNarrow.empty() ? 0 : tooNarrow[0]);
  // Proves the dialog really opened; otherwise tooNarrow would be empty simply because nothing was
  // measured.
  EXPECT_EQ(script.OpenedNames(), std::vector<std::string>{"SCALEBOX"});
}

}  // namespace
