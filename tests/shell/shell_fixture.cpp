#include "shell_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/add_dialogs.h"
#include "platform/gdi.h"
#include "shell/kvr_shell.h"
#include "common/shell_state.h"
#include "store/folder.h"

namespace kvr::testing {

void ShellTest::SetUp() {
  StoreTest::SetUp();
  ui_ = std::make_unique<kvr::test::UiScript>();
  paints_ = std::make_unique<kvr::test::PaintRecorder>();
  help_ = std::make_unique<kvr::test::HelpRecorder>();
  // These globals outlive a single test, so fresh values stop one test's folder or dialog state
  // from reaching the next.
  g_folder = OpenFolderState{};
  g_dialogs = ShellDialogs{};
  g_addDialogs = AddDialogState{};
}

void ShellTest::TearDown() {
  EndProgram();
  // What a test sent to the suite's Trash or set up as an application goes with it.
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    if (const char* dir = std::getenv(variable)) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  help_.reset();
  paints_.reset();
  ui_.reset();
  StoreTest::TearDown();
}

void ShellTest::EndProgram() {
  // The program's own shutdown: the folder closed, help told to quit, the hook off.
  if (window_ != 0 && IsWindow(window_)) SendMessage(window_, WM_CLOSE, 0, 0);
  window_ = 0;
  CloseFolder();
  kvr::test::DestroyAllWindows();
  // Must follow the destruction of the windows, because a class with a live window cannot be
  // unregistered.
  UnregisterClass("kvr", kvr::ui::Instance());
  // The quit that shutdown posted is not the next start's.
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
  }
}

HWND ShellTest::Start(const std::string& commandLine, HINSTANCE previous) {
  int exitCode = -1;
  window_ = StartKavrel(kvr::ui::Instance(), previous, commandLine.c_str(), SW_SHOWNORMAL, &exitCode);
  kvr::test::PumpMessages();
  return window_;
}

void ShellTest::MakeFolder(const std::string& name, int documents, int deletedEvery) {
  FolderImage image;
  for (int i = 1; i <= documents; ++i) {
    // The zero test comes first and avoids a modulo by zero. With 12 documents and deletedEvery 5,
    // numbers 5 and 10 are flagged.
    const bool deleted = deletedEvery > 0 && i % deletedEvery == 0;
    image.AddDocument("To " + std::to_string(i), "DOC" + std::to_string(i) + ".TXT", "body",
                      deleted ? kvr::format::kDeletedFlag : 0);
  }
  WriteFile(Path(name), image.bytes);
}

std::string ShellTest::Caption() const { return WindowText(window_); }

std::string ShellTest::WindowText(HWND window) {
  char text[256];
  GetWindowText(window, text, sizeof text);
  return text;
}

std::vector<std::string> ShellTest::PaintedTexts() {
  kvr::test::PumpMessages();
  return paints_->LastPaint(window_).TextStrings();
}

namespace {

TEXTMETRIC FixedFontMetrics(HWND window) {
  HDC dc = GetDC(window);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  ReleaseDC(window, dc);
  return tm;
}

}  // namespace

int ShellTest::LineHeight() { return FixedFontMetrics(window_).tmHeight; }

int ShellTest::CharWidth() {
  const TEXTMETRIC tm = FixedFontMetrics(window_);
  return tm.tmMaxCharWidth + tm.tmOverhang;
}

void ShellTest::ShowLines(int lines, int width) {
  // The extra line is the heading: 10 index lines need 11 line heights.
  kvr::test::ResizeClient(window_, width, (lines + 1) * LineHeight());
  kvr::test::PumpMessages();
}

BOOL ShellTest::Choose(UINT command) {
  const BOOL found = kvr::test::ChooseMenuCommand(window_, command);
  kvr::test::PumpMessages();
  return found;
}

void ShellTest::Click(int x, int y) {
  kvr::test::ClickClient(window_, x, y);
  kvr::test::PumpMessages();
}

std::string ShellTest::Text(HWND dialog, int id) {
  char text[512];
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

std::vector<std::string> ShellTest::ListItems(HWND dialog, int id) {
  std::vector<std::string> items;
  const int n = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    const auto length = SendDlgItemMessage(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // The reported length leaves out the terminator, hence the added byte; an error's negative
    // length counts as 0.
    std::string text(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
    SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    items.emplace_back(text.c_str());
  }
  return items;
}

std::string ShellTest::ProfileText() const {
  std::ifstream in(Path("win.ini"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kvr::testing
