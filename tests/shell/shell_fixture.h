// Kavrel started in-process on a scratch directory, driven through the window
// system's test support as a user would drive it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/help_test_support.h"
#include "platform/ui_test_support.h"
#include "store_fixture.h"

namespace kvr::testing {

class ShellTest : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Start-up as the program runs it; the main window, 0 when it ended at once.
  HWND Start(const std::string& commandLine = "", HINSTANCE previous = 0);
  // Closes the program as the user does and clears what it leaves, so that
  // the test can start it again.
  void EndProgram();
  // Writes a folder with n documents (every fifth deleted when asked) as NAME.
  void MakeFolder(const std::string& name, int documents, int deletedEvery = 0);
  std::string Caption() const;
  // Pumps, then the texts of the newest paint of the main window.
  std::vector<std::string> PaintedTexts();
  int LineHeight();
  int CharWidth();  // of the list's fixed font
  // Sizes the client area to hold the heading and `lines` index lines.
  void ShowLines(int lines, int width = 1200);
  std::string ProfileText() const;
  // A menu command or a click as the user makes it, and what follows from it.
  BOOL Choose(UINT command);
  void Click(int x, int y);
  // What a window or a dialog's control shows: its text, a list box's items.
  static std::string WindowText(HWND window);
  static std::string Text(HWND dialog, int id);
  static std::vector<std::string> ListItems(HWND dialog, int id);

  HWND window_ = 0;
  std::unique_ptr<kvr::test::UiScript> ui_;
  std::unique_ptr<kvr::test::PaintRecorder> paints_;
  // Help requests are recorded, not shown.
  std::unique_ptr<kvr::test::HelpRecorder> help_;
};

}  // namespace kvr::testing
