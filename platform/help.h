// Help for the program: WinHelp shows the topics of its help files in our own
// help viewer, an ordinary window of the program that stays open beside it.
#pragma once
#include "platform/types.h"

inline constexpr UINT HELP_CONTEXT = 1;  // the topic with the context number in data
inline constexpr UINT HELP_QUIT = 2;     // the program no longer needs the file's help
inline constexpr UINT HELP_INDEX = 3;    // the file's index (contents) topic

// helpFile is a bare name, found by the viewer's search (program directory, data
// directory, current directory), or a path with a directory, taken as it is
// when the file is there. A missing file or context is reported by the viewer
// in its own window. Returns TRUE when the topic asked for is now showing (for
// HELP_QUIT: always), FALSE when it is not or no viewer can be shown at all (no
// window system, an unknown command, no file named).
BOOL WinHelp(HWND owner, LPCSTR helpFile, UINT command, DWORD data);

// A "Show at start" box in the viewer, shown beside its buttons whenever it
// shows the help file named so (a bare name, case aside), checked as
// `checked` says; each click hands the new state to changed. One such box:
// a later call replaces it, a null file removes it.
void SetShowAtStartBox(LPCSTR helpFile, bool checked, void (*changed)(bool checked));
