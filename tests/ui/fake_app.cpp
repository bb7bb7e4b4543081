/*
 * Puts up a window for the UI tests that logs the messages it gets and paints a fixed scene. SetUp
 * resets g_app and registers the class and menu, after which CreateFakeWindow can open a window of
 * known size. FakeWndProc and Paint share g_app with the running test: they fill its log and paint
 * count and call the hooks the test has put there.
 */
#include "tests/ui/fake_app.h"

#include <cstring>

FakeApp g_app;

std::vector<LoggedMessage> FakeApp::Only(UINT message) const {
  std::vector<LoggedMessage> out;
  for (const auto& m : log)
    if (m.message == message) out.push_back(m);
  return out;
}

std::vector<UINT> FakeApp::Messages() const {
  std::vector<UINT> out;
  for (const auto& m : log) out.push_back(m.message);
  return out;
}

namespace {

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  const HGDIOBJ fixed = GetStockObject(ANSI_FIXED_FONT);
  const HGDIOBJ previous = SelectObject(dc, fixed);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  TextOut(dc, 0, 0, "Heading", 7);
  LOGFONT lf;
  GetObject(fixed, sizeof lf, &lf);
  lf.lfItalic = 1;
  const HFONT italic = CreateFontIndirect(&lf);
  SelectObject(dc, italic);
  const COLORREF colour = SetTextColor(dc, RGB(64, 64, 64));
  TextOut(dc, 0, tm.tmHeight, "deleted", 7);
  SetTextColor(dc, colour);
  // Takes the italic font out of the device context, since a font must not be deleted while it is
  // selected.
  SelectObject(dc, fixed);
  const RECT bar{0, 2 * tm.tmHeight, 10 * tm.tmMaxCharWidth, 3 * tm.tmHeight};
  InvertRect(dc, &bar);
  // paints goes up only at the end, so it is still 0 throughout the first paint, for the
  // duringPaint hook as well.
  if (g_app.markerOnFirstPaint && g_app.paints == 0) TextOut(dc, 300, 0, "marker", 6);
  if (g_app.duringPaint) g_app.duringPaint(window);
  SelectObject(dc, previous);
  DeleteObject(italic);
  EndPaint(window, &ps);
  ++g_app.paints;
}

}  // namespace

LRESULT FakeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Logged before the hook and the handling, so messages caused by either come later in the log.
  // Shift is noted as it was at that moment.
  g_app.log.push_back(LoggedMessage{message, wParam, lParam, GetKeyState(VK_SHIFT)});
  if (g_app.onMessage) g_app.onMessage(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      // Destroying the window leaves a quit in the queue, and 7 is the exit code a loop gets from
      // it.
      PostQuitMessage(7);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

HWND CreateFakeWindow(DWORD style) {
  HWND window = CreateWindow("FakeClass", "Fake", style, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0,
                             kvr::ui::Instance(), nullptr);
  if (!window) return 0;
  ShowWindow(window, SW_SHOWNORMAL);
  kvr::test::ResizeClient(window, 400, 300);
  // Lets the messages from showing and resizing run now, so they are not mixed with what the test
  // does next.
  kvr::test::PumpMessages();
  return window;
}

void UiTest::SetUp() {
  g_app = FakeApp{};
  static bool registered = false;
  if (!registered) {
    kvr::ui::RegisterMenu({"FakeMenu",
                           {
                               kvr::ui::MenuPopup("&File", {kvr::ui::MenuCommand(kOpenCommand, "&Open"),
                                                            kvr::ui::MenuSeparator(),
                                                            kvr::ui::MenuCommand(kExitCommand, "E&xit")}),
                               kvr::ui::MenuCommand(kViewCommand, "&View"),
                           }});
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = FakeWndProc;
    wc.hInstance = kvr::ui::Instance();
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = GetStockObject(GRAY_BRUSH);
    wc.lpszMenuName = "FakeMenu";
    wc.lpszClassName = "FakeClass";
    // Set only on success, so a failed registration stops the test below and is tried again by the
    // next one.
    registered = RegisterClass(&wc) != 0;
  }
  ASSERT_TRUE(registered);
}

void UiTest::TearDown() {
  // Must come before the queue is emptied, because destroying a fake window posts a quit.
  kvr::test::DestroyAllWindows();
  // Whatever the test left in the queue (a quit, a paint) is not the next one's.
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
  }
}
