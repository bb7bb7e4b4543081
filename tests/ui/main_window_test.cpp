// The main window as a user works it: paints and their display lists, the
// scroll bars, the menu, mouse and keys, closing, dropped files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/dos.h"
#include "platform/test_support.h"
#include "tests/ui/fake_app.h"

namespace {

using kvr::test::PaintRecorder;

// Drives the fake window from both sides: as the program, through calls such as InvalidateRect and
// SetScrollRange, and as the user, through the kvr::test helpers for clicks, keys, menus and
// drops. The window procedure logs what reaches it in g_app, and the tests compare that log with
// return values, recorded paints and pixels. Tests that look at one action clear the log just
// before it. Queued input and pending paints show up only after PumpMessages or a message loop has
// run, so the order of act, pump and check matters.
class MainWindowTest : public UiTest {};

TEST_F(MainWindowTest, PaintRecordsTextAndInvertAndLeavesTheRestGrey) {
  PaintRecorder paints;
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  InvalidateRect(window, nullptr, TRUE);
  // UpdateWindow paints at once, so the record can be read without pumping the queue.
  UpdateWindow(window);

  // Showing the window may already have painted it, so the latest record is taken, not the first.
  const kvr::test::PaintRecord paint = paints.LastPaint(window);
  ASSERT_TRUE(paint.beginPaint);
  EXPECT_TRUE(paint.erased);
  const auto texts = paint.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Heading");
  EXPECT_EQ(texts[0].x, 0);
  EXPECT_EQ(texts[0].y, 0);
  EXPECT_FALSE(texts[0].italic);
  EXPECT_EQ(texts[0].color, RGB(0, 0, 0));
  EXPECT_EQ(texts[0].background, RGB(255, 255, 255));
  EXPECT_TRUE(texts[0].opaque);
  EXPECT_EQ(texts[1].text, "deleted");
  EXPECT_TRUE(texts[1].italic);
  EXPECT_EQ(texts[1].color, RGB(64, 64, 64));
  EXPECT_EQ(texts[1].face, texts[0].face);

  HDC dc = GetDC(window);
  // A new context starts with the proportional system font; the expected positions are in cells of
  // the fixed font, so that one must be selected before measuring.
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(window, dc);
  EXPECT_EQ(texts[1].y, tm.tmHeight);
  const auto inverts = paint.Inverts();
  ASSERT_EQ(inverts.size(), 1u);
  // The heading is on row 0, the italic line on row 1 and the bar on row 2, ten cells wide.
  EXPECT_EQ(inverts[0].top, 2 * tm.tmHeight);
  EXPECT_EQ(inverts[0].right, 10 * tm.tmMaxCharWidth);

  // The pixels: the inverted bar over the grey background is the inverse
  // of grey, the opaque text cell is white behind the letters, the rest grey.
  const int barY = 2 * tm.tmHeight + tm.tmHeight / 2;
  // Inverting grey gives 255 - 128 = 127 in each channel.
  EXPECT_EQ(kvr::test::ClientPixel(window, 2, barY), RGB(127, 127, 127));
  EXPECT_EQ(kvr::test::ClientPixel(window, 390, 290), RGB(128, 128, 128));
  EXPECT_EQ(kvr::test::ClientPixel(window, 0, 0), RGB(255, 255, 255));
}

TEST_F(MainWindowTest, InvalidatingWithoutEraseDrawsOverTheOldPixels) {
  PaintRecorder paints;
  // This must be set before the window is created, because creation shows it and the first paint
  // happens there.
  g_app.markerOnFirstPaint = true;
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  ASSERT_GE(g_app.paints, 1);
  HDC dc = GetDC(window);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(window, dc);
  // The marker's white cell, left by the first paint only.
  const COLORREF markerCell = kvr::test::ClientPixel(window, 300 + tm.tmMaxCharWidth * 6 - 1, tm.tmHeight - 1);
  // The sampled point is the last column and bottom row of the sixth cell from x = 300; with cells
  // 8 pixels wide that is x = 347. It has to be white now, or the comparisons below would prove
  // nothing.
  ASSERT_EQ(markerCell, RGB(255, 255, 255));

  // With no erase the old pixels stay, and since later paints do not draw the marker, a white cell
  // can only come from the first paint.
  InvalidateRect(window, nullptr, FALSE);
  kvr::test::PumpMessages();
  EXPECT_FALSE(paints.LastPaint(window).erased);
  EXPECT_EQ(kvr::test::ClientPixel(window, 300 + tm.tmMaxCharWidth * 6 - 1, tm.tmHeight - 1), markerCell);

  // With erase the background brush covers the old marker, and nothing draws it again.
  InvalidateRect(window, nullptr, TRUE);
  kvr::test::PumpMessages();
  EXPECT_TRUE(paints.LastPaint(window).erased);
  EXPECT_EQ(kvr::test::ClientPixel(window, 300 + tm.tmMaxCharWidth * 6 - 1, tm.tmHeight - 1), RGB(128, 128, 128));
}

TEST_F(MainWindowTest, PaintComesFromTheLoopOnceAndNotWhileHidden) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  // Creation has already caused paints, so the counts below are relative to this one.
  const int before = g_app.paints;
  kvr::test::PumpMessages();
  EXPECT_EQ(g_app.paints, before) << "a valid window gets no WM_PAINT";

  InvalidateRect(window, nullptr, TRUE);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_app.paints, before + 1);

  ShowWindow(window, SW_HIDE);
  // The invalid area is remembered while the window is hidden. Showing it again brings exactly one
  // paint, which makes before + 2 in all.
  InvalidateRect(window, nullptr, TRUE);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_app.paints, before + 1);
  ShowWindow(window, SW_SHOWNORMAL);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_app.paints, before + 2);
}

TEST_F(MainWindowTest, EmptyRangeHidesTheScrollBarAndGrowsTheClientArea) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  ASSERT_TRUE(kvr::test::ScrollBarShown(window, SB_VERT));
  RECT before;
  GetClientRect(window, &before);

  g_app.log.clear();
  kvr::test::ScrollRecorder calls;
  // An empty range, minimum equal to maximum, hides the bar with no separate call; a range with
  // room in it shows the bar again below.
  SetScrollRange(window, SB_VERT, 0, 0, TRUE);
  EXPECT_FALSE(kvr::test::ScrollBarShown(window, SB_VERT));
  RECT after;
  GetClientRect(window, &after);
  EXPECT_GT(after.right, before.right) << "the client area takes the bar's place at once";
  EXPECT_EQ(after.bottom, before.bottom);
  // There is no pump in between, so WM_SIZE must have been sent during SetScrollRange itself. The
  // new client width is in the low word of lParam.
  const auto sizes = g_app.Only(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(LOWORD(static_cast<DWORD>(sizes.back().lParam)), after.right);

  SetScrollRange(window, SB_VERT, 0, 25, TRUE);
  EXPECT_TRUE(kvr::test::ScrollBarShown(window, SB_VERT));
  int lo = -1, hi = -1;
  GetScrollRange(window, SB_VERT, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 25);
  // The return value is the previous position, 0, not the one asked for; 40 is then held to the
  // maximum of 25.
  EXPECT_EQ(SetScrollPos(window, SB_VERT, 40, TRUE), 0);
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 25) << "held within the range";
  // Narrowing the range pulls the position along, from 25 down to 10.
  SetScrollRange(window, SB_VERT, 0, 10, TRUE);
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 10);

  SetScrollRange(window, SB_HORZ, 0, 0, TRUE);
  EXPECT_FALSE(kvr::test::ScrollBarShown(window, SB_HORZ));
  EXPECT_TRUE(kvr::test::ScrollBarShown(window, SB_VERT));

  // The recorder lists setting calls in order: range 0 to 0, range 0 to 25, position 40, range 0
  // to 10, then the horizontal range. The queries in between are not counted.
  ASSERT_EQ(calls.calls().size(), 5u);
  EXPECT_TRUE(calls.calls()[0].range);
  EXPECT_EQ(calls.calls()[0].max, 0);
  EXPECT_FALSE(calls.calls()[2].range);
  EXPECT_EQ(calls.calls()[2].pos, 40) << "the call as made, before the range holds it";
  EXPECT_EQ(calls.calls()[4].bar, SB_HORZ);
}

TEST_F(MainWindowTest, ScrollBarSendsCodesAndLeavesTheThumbToTheWindow) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  SetScrollRange(window, SB_VERT, 0, 20, TRUE);
  // Starting at 5 inside 0 to 20 leaves room both ways, so a thumb that moved by itself for any of
  // the codes would show.
  SetScrollPos(window, SB_VERT, 5, TRUE);

  struct Case {
    int code;
  } cases[] = {{SB_LINEUP}, {SB_LINEDOWN}, {SB_PAGEUP}, {SB_PAGEDOWN}, {SB_TOP}, {SB_BOTTOM}};
  for (const auto& c : cases) {
    g_app.log.clear();
    kvr::test::ScrollBarClick(window, SB_VERT, c.code);
    const auto scrolls = g_app.Only(WM_VSCROLL);
    ASSERT_EQ(scrolls.size(), 2u) << "code " << c.code;
    EXPECT_EQ(scrolls[0].wParam, c.code);
    EXPECT_EQ(scrolls[1].wParam, SB_ENDSCROLL);
    // The bar only reports what was clicked. The position stays at 5 because nothing in this test
    // answers the message with SetScrollPos.
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 5) << "code " << c.code;
  }
  EXPECT_TRUE(g_app.Only(WM_HSCROLL).empty());

  g_app.log.clear();
  kvr::test::DragScrollThumb(window, SB_VERT, 12);
  const auto drag = g_app.Only(WM_VSCROLL);
  // A drag sends a track code, the final position and the end code. The code is in wParam and the
  // position in the low word of lParam, the 16-bit layout; Win32 packs both into wParam.
  ASSERT_EQ(drag.size(), 3u);
  EXPECT_EQ(drag[0].wParam, SB_THUMBTRACK);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(drag[0].lParam)), 12);
  EXPECT_EQ(drag[1].wParam, SB_THUMBPOSITION);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(drag[1].lParam)), 12);
  EXPECT_EQ(drag[2].wParam, SB_ENDSCROLL);
  // The drag reported 12, but without a SetScrollPos in reply the thumb goes back to 5.
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 5);

  SetScrollRange(window, SB_HORZ, 0, 30, TRUE);
  g_app.log.clear();
  kvr::test::ScrollBarClick(window, SB_HORZ, SB_LINERIGHT);
  const auto horizontal = g_app.Only(WM_HSCROLL);
  ASSERT_EQ(horizontal.size(), 2u);
  EXPECT_EQ(horizontal[0].wParam, SB_LINERIGHT);
}

TEST_F(MainWindowTest, MenuCommandsArriveAsWmCommandAfterWmInitMenu) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  for (UINT id : {kOpenCommand, kViewCommand}) {
    g_app.log.clear();
    ASSERT_TRUE(kvr::test::ChooseMenuCommand(window, id));
    kvr::test::PumpMessages();
    // Messages returns a copy, so it is kept in a variable: both iterators below must point into
    // the same vector.
    const auto messages = g_app.Messages();
    const auto init = std::find(messages.begin(), messages.end(), WM_INITMENU);
    const auto command = std::find(messages.begin(), messages.end(), WM_COMMAND);
    ASSERT_NE(init, messages.end()) << id;
    ASSERT_NE(command, messages.end()) << id;
    EXPECT_LT(init - messages.begin(), command - messages.begin());
    EXPECT_EQ(g_app.Only(WM_INITMENU)[0].wParam, GetMenu(window));
    EXPECT_EQ(g_app.Only(WM_COMMAND)[0].wParam, id);
    // A zero lParam marks a command from a menu, where a control would put its own data there.
    EXPECT_EQ(g_app.Only(WM_COMMAND)[0].lParam, 0);
  }

  // EnableMenuItem answers with the previous state, hence enabled here and grayed on the way back;
  // an id the menu does not have gives -1.
  EXPECT_EQ(EnableMenuItem(GetMenu(window), kOpenCommand, MF_BYCOMMAND | MF_GRAYED),
            static_cast<int>(MF_ENABLED));
  EXPECT_FALSE(kvr::test::ChooseMenuCommand(window, kOpenCommand));
  EXPECT_EQ(EnableMenuItem(GetMenu(window), kOpenCommand, MF_BYCOMMAND | MF_ENABLED),
            static_cast<int>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(GetMenu(window), 999, MF_BYCOMMAND | MF_GRAYED), -1);
}

TEST_F(MainWindowTest, ClicksAndKeysArriveAsQueuedMessages) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);

  g_app.log.clear();
  kvr::test::ClickClient(window, 10, 40);
  EXPECT_TRUE(g_app.Only(WM_LBUTTONDOWN).empty()) << "input waits in the queue";
  kvr::test::PumpMessages();
  auto downs = g_app.Only(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  // The client x is in the low word of lParam and y in the high word.
  EXPECT_EQ(LOWORD(static_cast<DWORD>(downs[0].lParam)), 10);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(downs[0].lParam)), 40);
  EXPECT_TRUE(downs[0].wParam & MK_LBUTTON);

  g_app.log.clear();
  kvr::test::DoubleClickClient(window, 5, 30);
  kvr::test::PumpMessages();
  std::vector<UINT> mouse;
  // Other messages may arrive among the button messages, so only those are kept for the order
  // check.
  for (UINT m : g_app.Messages())
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK) mouse.push_back(m);
  // The second press comes as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, and each press
  // still has its own release.
  EXPECT_EQ(mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));

  g_app.log.clear();
  kvr::test::PressKey(window, VK_F1, true);
  kvr::test::PumpMessages();
  auto keys = g_app.Only(WM_KEYDOWN);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].wParam, VK_F1);
  // GetKeyState sets the top bit of its short while the key is down, so a held key reads as
  // negative.
  EXPECT_LT(keys[0].shiftState, 0) << "Shift is down while F1 is handled";
  // F1 stands for no character, so TranslateMessage must not produce a WM_CHAR for it.
  EXPECT_TRUE(g_app.Only(WM_CHAR).empty());

  g_app.log.clear();
  kvr::test::PressKey(window, 'A', false);
  kvr::test::PumpMessages();
  keys = g_app.Only(WM_KEYDOWN);
  ASSERT_EQ(keys.size(), 1u);
  // WM_KEYDOWN carries the virtual key, 'A' whatever the case; the translated WM_CHAR below is 'a'
  // because Shift is up.
  EXPECT_EQ(keys[0].wParam, 'A');
  EXPECT_GE(keys[0].shiftState, 0);
  const auto chars = g_app.Only(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wParam, 'a');
}

TEST_F(MainWindowTest, TitleBarCloseDestroysThroughTheDefaultProcedureAndEndsTheLoop) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  g_app.log.clear();
  kvr::test::CloseFromTitleBar(window);
  EXPECT_TRUE(IsWindow(window)) << "the close request waits in the queue";
  MSG msg;
  int dispatched = 0;
  // GetMessage returns zero when it takes WM_QUIT, which ends the loop but still fills in msg, so
  // the checks after the loop can read it.
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // Stops the test from spinning on when no quit message ever comes.
    ASSERT_LT(++dispatched, 100);
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  // The wParam of WM_QUIT is the exit code.
  EXPECT_EQ(msg.wParam, 7);
  EXPECT_FALSE(IsWindow(window));
  const auto messages = g_app.Messages();
  const auto close = std::find(messages.begin(), messages.end(), WM_CLOSE);
  const auto destroy = std::find(messages.begin(), messages.end(), WM_DESTROY);
  ASSERT_NE(close, messages.end());
  ASSERT_NE(destroy, messages.end());
  EXPECT_LT(close - messages.begin(), destroy - messages.begin());
}

TEST_F(MainWindowTest, CaptionKeepsItsWindows1252Text) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  const char caption[] = "Kavrel - caf\xE9.KVR";
  SetWindowText(window, caption);
  char out[64];
  // The returned length leaves out the terminator, and each Windows-1252 character counts as one
  // byte.
  EXPECT_EQ(GetWindowText(window, out, sizeof out), static_cast<int>(std::strlen(caption)));
  EXPECT_STREQ(out, caption);
  char small[7];
  // Seven bytes hold six characters and the terminator, so the caption is cut to fit.
  // DragQueryFile and GetModuleFileName, tested below, give nothing instead of a cut path.
  EXPECT_EQ(GetWindowText(window, small, sizeof small), 6);
  EXPECT_STREQ(small, "Kavrel");
  EXPECT_TRUE(g_app.Only(WM_SETTEXT).size() >= 1) << "the window procedure sees the new text";
}

TEST_F(MainWindowTest, DroppedFilesArriveInDosFormThroughTheDropHandle) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("kvr_ui_drop_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "letter.doc") << "b";

  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  HDROP drop = 0;
  g_app.onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_DROPFILES) drop = static_cast<HDROP>(wParam);
  };
  kvr::test::DropFiles(window, {(dir / "a.txt").string()});
  kvr::test::PumpMessages();
  EXPECT_EQ(drop, 0) << "a window that does not accept files gets no drop";

  // Accepting files is off until the program asks for it, which is why the drop above left the
  // handle at 0.
  DragAcceptFiles(window, TRUE);
  kvr::test::DropFiles(window, {(dir / "a.txt").string(), (dir / "letter.doc").string()}, POINT{20, 30});
  kvr::test::PumpMessages();
  ASSERT_NE(drop, 0);
  // Both spellings of the count request must work: 0xFFFF as 16-bit programs pass it, and all bits
  // set in a 32-bit UINT.
  EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(drop, static_cast<UINT>(-1), nullptr, 0), 2u);
  char path[80];
  const std::string expected = kvr::dos::FromHost((dir / "letter.doc").string());
  ASSERT_FALSE(expected.empty());
  // The answer is the length without the terminator, and the path is the DOS form of the host path
  // that was dropped.
  EXPECT_EQ(DragQueryFile(drop, 1, path, sizeof path), expected.size());
  EXPECT_EQ(std::string(path), expected);
  EXPECT_EQ(expected.substr(0, 3), "C:\\");
  POINT at{};
  EXPECT_TRUE(DragQueryPoint(drop, &at));
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 30);

  char tiny[8];
  EXPECT_EQ(DragQueryFile(drop, 1, tiny, sizeof tiny), 0u) << "a path that does not fit is not cut";
  EXPECT_STREQ(tiny, "");
  // Indexes start at 0, so 2 is one past the last of the two files.
  EXPECT_EQ(DragQueryFile(drop, 2, path, sizeof path), 0u);

  // DragFinish ends the handle's life, so every query has to come before it; afterwards even the
  // count is 0.
  DragFinish(drop);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 0u);

  // Names the program cannot carry are not handed on in a replaced or split form.
  drop = 0;
  // Neither file exists on disk; only the names matter. A lone \xFF byte is not valid UTF-8, and a
  // backslash inside a name would read as a directory separator in DOS form.
  kvr::test::DropFiles(window, {(dir / "\xFF.txt").string(), (dir / "back\\slash.txt").string()});
  kvr::test::PumpMessages();
  ASSERT_NE(drop, 0);
  for (UINT i = 0; i < 2; ++i) {
    // Filling the buffer first shows that the failing query empties it and does not just leave it
    // alone.
    std::strcpy(path, "previous");
    EXPECT_EQ(DragQueryFile(drop, i, path, sizeof path), 0u) << i;
    EXPECT_STREQ(path, "") << i;
  }
  DragFinish(drop);
  fs::remove_all(dir);
}

TEST_F(MainWindowTest, MessageBoxWithoutRecorderGoesToTheScreenAndIsAnswered) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  // An active recorder would take the boxes before they reach the screen, so there must be none
  // for this test to mean anything.
  ASSERT_EQ(kvr::test::ActiveMessageBoxRecorder(), nullptr);
  kvr::test::UiScript script;
  // MessageBox does not return until it is answered, so the answer is prepared beforehand. It
  // serves the first box only; the second has just an OK button and comes back with IDOK.
  script.AnswerMessageBox(IDCANCEL);
  EXPECT_EQ(MessageBox(window, "?Open failed for file caf\xE9", nullptr, MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  EXPECT_EQ(MessageBox(window, "Help not available", nullptr, MB_OK), IDOK);
  ASSERT_EQ(script.messageBoxes().size(), 2u);
  EXPECT_EQ(script.messageBoxes()[0].text, "?Open failed for file caf\xE9");
  EXPECT_EQ(script.messageBoxes()[0].owner, window);
  EXPECT_EQ(script.messageBoxes()[0].flags, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(script.messageBoxes()[1].answer, IDOK);
}

TEST_F(MainWindowTest, CursorsLoadAndSetCursorGivesThePreviousOne) {
  const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  const HCURSOR wait = LoadCursor(0, IDC_WAIT);
  ASSERT_NE(arrow, 0);
  ASSERT_NE(wait, 0);
  EXPECT_NE(arrow, wait);
  // Loading the same system cursor twice gives the same handle, so handles can be compared to tell
  // cursors apart.
  EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursor(kvr::ui::Instance(), "NoSuchCursor"), 0);

  kvr::ui::CursorImage image{};
  // 128 bytes are 32 x 32 pixels at one bit each. A set AND bit with a clear XOR bit leaves the
  // screen as it is, so the cursor starts out fully transparent.
  for (int i = 0; i < 128; ++i) image.andMask[i] = 0xFF;
  // 0x7F clears the top bit, the leftmost pixel of the first row; with both masks 0 there, that
  // pixel is black.
  image.andMask[0] = 0x7F;  // one black pixel at the hot spot
  kvr::ui::RegisterCursor("TestCursor", image);
  const HCURSOR help = LoadCursor(kvr::ui::Instance(), "TestCursor");
  ASSERT_NE(help, 0);

  // The cursor in force before this is unknown, so the return value is ignored and only the later
  // ones are checked.
  SetCursor(arrow);
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(SetCursor(help), wait);
  EXPECT_EQ(kvr::test::CursorShowing(), help);
  EXPECT_EQ(SetCursor(arrow), help);
}

TEST_F(MainWindowTest, MouseOverTheClientAreaAsksTheWindowForItsCursor) {
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  const HCURSOR wait = LoadCursor(0, IDC_WAIT);
  // Starting from the wait cursor makes the change to the class's arrow visible.
  SetCursor(wait);
  g_app.log.clear();
  kvr::test::MoveMouse(window, 20, 25);
  const auto asks = g_app.Only(WM_SETCURSOR);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].wParam, window);
  // The low word of lParam is the hit-test result and the high word is the mouse message that
  // caused the question.
  EXPECT_EQ(LOWORD(static_cast<DWORD>(asks[0].lParam)), HTCLIENT);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(asks[0].lParam)), WM_MOUSEMOVE);
  EXPECT_EQ(kvr::test::CursorShowing(), LoadCursor(0, IDC_ARROW)) << "the default processing shows the class cursor";

  // A window procedure that answers WM_SETCURSOR keeps its own cursor.
  g_app.onMessage = [&](HWND, UINT message, WPARAM, LPARAM) {
    // The hook runs before the default handling of each message, so this SetCursor comes first.
    if (message == WM_SETCURSOR) SetCursor(wait);
  };
  kvr::test::MoveMouse(window, 21, 25);
  // WM_SETCURSOR was in the log above without a pump, but the move itself is looked for only after
  // the queue has been worked through.
  kvr::test::PumpMessages();
  EXPECT_FALSE(g_app.Only(WM_MOUSEMOVE).empty());
}

TEST_F(MainWindowTest, ModuleFileNameIsTheProgramInDosForm) {
  char name[260];
  const int n = GetModuleFileName(kvr::ui::Instance(), name, sizeof name);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(name));
  EXPECT_EQ(std::string(name).substr(0, 3), "C:\\");
  EXPECT_NE(std::string(name).find("ui_tests"), std::string::npos);
  char small[4];
  // Four bytes cannot hold the path, so the call answers 0 and leaves an empty string, not a
  // cut-off path that might name something else.
  EXPECT_EQ(GetModuleFileName(kvr::ui::Instance(), small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

}  // namespace
