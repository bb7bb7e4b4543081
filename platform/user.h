// Windows, message boxes and the pieces of the window system that code without
// a window of its own still calls (the folder store sets the main window's
// scroll range, a crash report goes to the window with the focus).
//
// The functions are implemented by a backend chosen at link time: the console
// backend (no windows; a message box prints to standard error) for `kvr` and the
// core tests, the Qt backend for the program itself.
#pragma once
#include "platform/types.h"

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_TYPEMASK = 0x000F;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// caption nullptr: the default caption. Returns the button pressed.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

void SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
HWND GetFocus();

namespace kvr::ui {
// Backend hook behind MessageBox, after the test recorder has had its say.
int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
}  // namespace kvr::ui
