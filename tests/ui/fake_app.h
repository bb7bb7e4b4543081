// A small program of the tests' own over the window system: one window class
// whose procedure logs every message and paints a heading, a grey italic line
// and an inverted bar in the fixed font, and the fixture that cleans up after it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gdi.h"
#include "platform/ui_test_support.h"
#include "platform/user.h"

inline constexpr UINT kOpenCommand = 100;
inline constexpr UINT kExitCommand = 101;
inline constexpr UINT kViewCommand = 200;

struct LoggedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  short shiftState;  // GetKeyState(VK_SHIFT) while the message was handled
};

struct FakeApp {
  std::vector<LoggedMessage> log;
  // The first paint also draws a marker line far to the right.
  bool markerOnFirstPaint = false;
  int paints = 0;
  // Called for every message before the default handling.
  std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;
  // Called inside each paint, between BeginPaint and EndPaint.
  std::function<void(HWND)> duringPaint;

  std::vector<LoggedMessage> Only(UINT message) const;
  std::vector<UINT> Messages() const;
};
extern FakeApp g_app;

LRESULT FakeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A shown window of the fake class with its client area 400 x 300.
HWND CreateFakeWindow(DWORD style = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL);

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
