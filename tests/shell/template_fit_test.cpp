// Every dialog of the program, as its template builds it: each check box's and
// label's text has the room it needs. ctest runs this at the normal scale and
// again at QT_SCALE_FACTOR=2.
#include <string>

#include "shell_fixture.h"

namespace kvr::testing {
namespace {

BOOL Inert(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class TemplateFitTest : public ShellTest {};

TEST_F(TemplateFitTest, EveryTemplateTextFitsItsControl) {
  ASSERT_NE(Start(), 0);
  for (const char* name :
       {"NEWBOX", "OPENBOX", "SETTINGS", "DELBOX", "ADD", "SRCHBOX", "VIEWBOX", "EXTRACT", "MV", "ABOUTBOX"}) {
    const HWND dialog = CreateDialog(kvr::ui::Instance(), name, window_, Inert);
    ASSERT_NE(dialog, 0) << name;
    for (HWND control : kvr::test::ControlsOf(dialog)) {
      char text[256];
      GetWindowText(control, text, sizeof text);
      EXPECT_TRUE(kvr::test::TextFitsControl(control))
          << name << ": control " << GetDlgCtrlID(control) << " \"" << text << "\"";
    }
    DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace kvr::testing
