// Help for the shell: the help files, help mode, the keyboard hook, About.
#pragma once
#include "platform/user.h"

struct HelpState {
  HHOOK hook = 0;
  HOOKPROC hookProc = nullptr;
  // Room for the program's directory (119 characters at most) and the name.
  char mainHelp[132] = {};      // the program's directory + "KVR.HLP"
  char releaseNotes[132] = {};  // the program's directory + "KVRNOTES.HLP"
  WORD helpMode = 0;            // 1 while context help is armed
  HCURSOR cursor = 0;
  WORD helpOpen = 0;            // set by every help request; cleared by About
  char currentFile[132] = {};   // what the last request showed
};
extern HelpState g_help;

LRESULT MESSAGEHOOK(int code, WPARAM wParam, LPARAM lParam);
BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Context number of a menu command's topic; 0 when it has none.
DWORD HelpContextOf(UINT command);
void BuildHelpPaths();
void FirstHelpSetup();   // the hook and the help cursor
// The help file paths, and the start-up help at the first start (the one
// that wrote the starting profile) or while "Show at start" is ticked.
void SecondHelpSetup(bool firstStart);
// The "Show at start" box of the start-up help, clicked: kept in the profile.
void ShowAtStartChanged(bool checked);
void HelpTearDown();     // help told to quit, the hook removed

// Main window handling. HelpKeyDown: false when the key goes on to the default
// procedure. ShowCommandHelp, for a command chosen in help mode: turns help
// mode off and shows the command's topic (true), or "Help not available"
// (false: the message goes on to the default procedure). The command never runs.
bool HelpKeyDown(HWND window, WPARAM key);
// A dialog's WM_SETCURSOR: the help cursor while help mode is on (TRUE);
// otherwise FALSE, the cursor left to default processing.
BOOL DialogHelpCursor();
bool ShowCommandHelp(HWND window, UINT command);
void HelpMenuCommand(HWND window, UINT command);
void HelpFromDialog(WPARAM wParam);
void AboutCommand(HWND window);
