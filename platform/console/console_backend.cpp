// The window system of a program without windows: the command-line tool and
// the core tests. A message box becomes one line on standard error.
#include <cstdio>
#include <string>

#include "platform/text_codec.h"
#include "platform/user.h"

namespace kvr::ui {

int ShowMessageBox(HWND, LPCSTR text, LPCSTR, UINT) { return ShowMessageOnConsole(text); }

}  // namespace kvr::ui

void SetScrollRange(HWND, int, int, int, BOOL) {}

HWND GetFocus() { return 0; }
