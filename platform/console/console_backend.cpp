// The window system of a program without windows: the command-line tool and
// the core tests. A message box becomes one line on standard error.
#include <cstdio>
#include <string>

#include "platform/text_codec.h"
#include "platform/user.h"

namespace kvr::ui {

int ShowMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
  // One line, whatever the text holds: a script reads it as one message.
  const std::string line = kvr::text::ControlsAsSpaces(kvr::text::AnsiToUtf8(text != nullptr ? text : ""));
  std::fprintf(stderr, "%s\n", line.c_str());
  // Nobody is there to choose: a script goes on as if OK were pressed.
  return IDOK;
}

HWND MessageBoxOwner(HWND asked) { return asked; }

}  // namespace kvr::ui

void SetScrollRange(HWND, int, int, int, BOOL) {}

HWND GetFocus() { return 0; }
