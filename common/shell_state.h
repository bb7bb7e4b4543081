// State of the shell that code without a window reads too (the store sets the
// main window's scroll range; the list window, search and printing share the rest).
#pragma once
#include "platform/types.h"

struct ShellState {
  HINSTANCE instance = 0;
  HWND mainWindow = 0;
  int versionMajor = 2;
  int versionMinor = 17;
  // Positions in the document list run to the largest count a folder holds
  // (65,535), past what a 16-bit signed value can carry.
  long selectedIndex = -1;
  long verticalPosition = 0;
  short horizontalOffset = 0;
  short visibleLines = 0;
  short visibleColumns = 0;
  short lineWidth = 0;
  short highlightedLine = 0;
};
extern ShellState g_shell;

// Start values that start-up sets (settings word and open-folder flag included).
void ResetShellState();
