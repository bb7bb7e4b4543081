// Help: the help files, help mode (Shift+F1 arms it; the next menu command
// shows its topic instead of running), the keyboard hook that gives the
// dialogs the same keys, and the About box.
#include <cstdio>
#include <cstring>

#include "platform/help.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "resources/kvr.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"

// Opens help files through WinHelp, remembering in g_help which one was last asked for, so that
// teardown can tell help to quit. Shift+F1 sets helpMode in the main window's key handler or,
// while a dialog runs, in the message hook. The flag then drives the cursor in DialogHelpCursor
// until Escape or ShowCommandHelp clears it. FirstHelpSetup has to run before SecondHelpSetup,
// because it resets the whole state, paths included.
HelpState g_help;

namespace {

constexpr const char* kStartHelp = "kvr_strt.hlp";

struct CommandContext {
  UINT command;
  DWORD context;
};
// Context 0 cannot be used for a topic here, since HelpContextOf returns 0 for a command that is
// not in the table.
constexpr CommandContext kContexts[] = {
    {IDM_NEW, 11},    {IDM_OPEN, 12},   {IDM_CLOSE, 13}, {IDM_PRINT, 14},  {IDM_SETTINGS, 15}, {IDM_EXIT, 29},
    {IDM_ABOUT, 30},  {IDM_SEARCH, 31}, {IDM_EXTRACT, 33}, {IDM_ADD, 34}, {IDM_VIEW, 43},
};

// The name is copied into currentFile before WinHelp runs, so file must not point at currentFile
// itself: snprintf does not allow overlapping buffers.
void ShowHelp(HWND owner, const char* file, UINT command, DWORD data) {
  g_help.helpOpen = 1;
  std::snprintf(g_help.currentFile, sizeof g_help.currentFile, "%s", file);
  WinHelp(owner, g_help.currentFile, command, data);
}

void ShowArrow() { SetCursor(LoadCursor(0, IDC_ARROW)); }

}  // namespace

DWORD HelpContextOf(UINT command) {
  for (const CommandContext& c : kContexts) {
    if (c.command == command) return c.context;
  }
  return 0;
}

void BuildHelpPaths() {
  char module[120];
  GetModuleFileName(g_shell.instance, module, sizeof module);
  char* slash = std::strrchr(module, '\\');
  if (slash != nullptr) slash[1] = '\0'; else module[0] = '\0';
  std::snprintf(g_help.mainHelp, sizeof g_help.mainHelp, "%sKVR.HLP", module);
  // The longest case just fits: 119 characters of directory, 12 of name and the terminator make
  // 132.
  std::snprintf(g_help.releaseNotes, sizeof g_help.releaseNotes, "%sKVRNOTES.HLP", module);
}

void FirstHelpSetup() {
  g_help = HelpState{};
  g_help.hookProc = MakeProcInstance(MESSAGEHOOK, g_shell.instance);
  // Passing the current task limits the hook to this program's own messages.
  g_help.hook = SetWindowsHookEx(WH_MSGFILTER, g_help.hookProc, g_shell.instance, GetCurrentTask());
  g_help.cursor = LoadCursor(g_shell.instance, "HelpCursor");
  if (g_help.cursor == 0) MessageBox(g_shell.mainWindow, "Failed to load HelpCurosr", nullptr, MB_OK);
}

void ShowAtStartChanged(bool checked) {
  WriteProfileString(kProfileSection, kKeyShowAtStart, checked ? "1" : "0");
}

void SecondHelpSetup(bool firstStart) {
  BuildHelpPaths();
  // Getting Started opens at the first start, and later only while its
  // "Show at start" box is ticked.
  const bool ticked = GetProfileInt(kProfileSection, kKeyShowAtStart, 0) != 0;
  SetShowAtStartBox(kStartHelp, ticked, ShowAtStartChanged);
  if (firstStart || ticked) ShowHelp(g_shell.mainWindow, kStartHelp, HELP_INDEX, 0);
}

void HelpTearDown() {
  if (g_help.helpOpen) WinHelp(g_shell.mainWindow, g_help.currentFile, HELP_QUIT, 0);
  if (!UnhookWindowsHookEx(g_help.hook)) {
    MessageBox(g_shell.mainWindow, "Failed to Unhook", nullptr, MB_OK | MB_ICONEXCLAMATION);
  }
  // Freed after the unhook, because an installed hook is called through this instance.
  FreeProcInstance(g_help.hookProc);
  g_help.hook = 0;
  g_help.hookProc = nullptr;
}

bool HelpKeyDown(HWND window, WPARAM key) {
  if (key == VK_F1) {
    // GetKeyState is negative while the key is held down.
    if (GetKeyState(VK_SHIFT) < 0) {
      g_help.helpMode = 1;
      SetCursor(g_help.cursor);
      return false;  // on to the default procedure
    }
    ShowHelp(window, g_help.mainHelp, HELP_INDEX, 0);
    return true;
  }
  if (key == VK_ESCAPE && g_help.helpMode) {
    g_help.helpMode = 0;
    ShowArrow();
  }
  return true;
}

bool ShowCommandHelp(HWND window, UINT command) {
  // Cleared before the lookup, so a command without a topic ends help mode too.
  g_help.helpMode = 0;
  const DWORD context = HelpContextOf(command);
  if (context != 0) {
    ShowHelp(window, g_help.mainHelp, HELP_CONTEXT, context);
    return true;
  }
  MessageBox(window, "Help not available", nullptr, MB_OK);
  return false;
}

void HelpMenuCommand(HWND window, UINT command) {
  if (command == IDM_HELPINDEX) ShowHelp(window, g_help.mainHelp, HELP_INDEX, 0);
  if (command == IDM_USINGHELP) ShowHelp(window, "WINHELP.HLP", HELP_INDEX, 0);
}

void HelpFromDialog(WPARAM wParam) {
  if (wParam == 0) ShowHelp(GetFocus(), g_help.mainHelp, HELP_INDEX, 0);
}

LRESULT MESSAGEHOOK(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg != nullptr && msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE && g_help.helpMode) {
      g_help.helpMode = 0;
      ShowArrow();
      // A nonzero result marks the message as handled, so this Escape only leaves help mode and
      // does not also cancel the dialog. With help mode off, Escape goes through to the dialog.
      return 1;
    }
    if (msg->wParam == VK_F1) {
      if (GetKeyState(VK_SHIFT) < 0) {
        g_help.helpMode = 1;
        SetCursor(g_help.cursor);
      } else {
        SendMessage(g_shell.mainWindow, WM_USER + 1, 0, 0);
      }
      return 1;
    }
  }
  CallNextHookEx(g_help.hook, code, wParam, lParam);
  return 0;
}

BOOL DialogHelpCursor() {
  if (!g_help.helpMode) return FALSE;
  SetCursor(g_help.cursor);
  // TRUE stops the default handling of WM_SETCURSOR, which would put the ordinary cursor back.
  return TRUE;
}

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowText(dialog, "About KVR");
      std::snprintf(g_messageBuffer, kMessageBufferSize, "Version %d.%d", g_shell.versionMajor, g_shell.versionMinor);
      SetDlgItemText(dialog, IDC_ABOUT_VERSION, g_messageBuffer);
      return TRUE;
    case WM_ACTIVATE:
      if (wParam != WA_INACTIVE) SetFocus(GetDlgItem(dialog, IDD_OK));
      return FALSE;
    case WM_SETCURSOR:
      return DialogHelpCursor();
    case WM_COMMAND:
      if (wParam == IDC_ABOUT_NEW) {
        ShowHelp(GetFocus(), g_help.releaseNotes, HELP_INDEX, 0);
        return TRUE;
      }
      if (wParam == IDD_OK || wParam == IDOK || wParam == IDCANCEL) {
        if (g_help.helpOpen) {
          WinHelp(GetFocus(), g_help.releaseNotes, HELP_QUIT, 0);
          g_help.helpOpen = 0;
        }
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void AboutCommand(HWND window) {
  RunDialog(window, "ABOUTBOX", ABOUT);
}
