// Extract: writes one document of the open folder to a new file, and starts
// the application the profile names for its extension.
#pragma once
#include "platform/types.h"

// The modes Extract is entered in.
inline constexpr int kExtractFromMenu = 0;      // the selected document; the dialog waits
inline constexpr int kExtractQuick = 9993;      // the selected document; the dialog confirms itself
inline constexpr int kExtractFromSearch = 9994; // the record in g_currentHandle; the dialog waits

// Runs the EXTRACT dialog in mode, creates the target file (never over an
// existing one), copies the document and launches when the user asked for it.
// In mode 9994 the DocumentRecord handle must be in g_currentHandle.
void Extract(int mode);

// Dialog procedure of template EXTRACT; the mode is its creation parameter.
// Ends with 1 when the target name is confirmed (it is then in
// g_extractTarget), 0 for Cancel, Esc, Close or a deleted document.
BOOL EXDLG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog procedure of template MV: shows the external reference (from the
// message buffer) and ends with the drive letter typed, or -1 for Cancel.
BOOL MOUNTVOLUME(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr int kTargetNameRoom = 80;  // 79 characters
extern char g_extractTarget[kTargetNameRoom];
