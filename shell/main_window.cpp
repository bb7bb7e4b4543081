#include <cstdio>

#include "shell/add_dialogs.h"
#include "platform/messages.h"
#include "resources/kvr.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "common/shell_state.h"
#include "print/print_index.h"
#include "shell/extract.h"
#include "shell/scan.h"
#include "shell/search.h"
#include "shell/view.h"
#include "store/folder.h"

void SetMainCaption(HWND window, bool withFolder) {
  if (withFolder) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "Kavrel - %s", g_folder.folderName);
    SetWindowText(window, g_messageBuffer);
  } else {
    SetWindowText(window, "Kavrel");
  }
}

namespace {

// The close request: the system menu's Close, Alt+F4 or File > Exit.
void Shutdown(HWND window) {
  if (g_folder.open) CloseFolder();
  HelpTearDown();
  if (!DestroyWindow(window)) MessageBox(window, "Failed to Destory", nullptr, MB_OK | MB_ICONEXCLAMATION);
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // In help mode a command shows its topic and does not run.
  if (g_help.helpMode) {
    return ShowCommandHelp(window, wParam) ? 0 : DefWindowProc(window, message, wParam, lParam);
  }
  switch (wParam) {
    case IDM_NEW:
      NewFolderCommand(window);
      return 0;
    case IDM_OPEN:
      OpenFolderCommand(window);
      return 0;
    case IDM_CLOSE:
      CloseFolderCommand(window);
      return 0;
    case IDM_SETTINGS:
      SettingsCommand(window);
      return 0;
    case IDM_DELETE:
      DeleteCommand(window);
      return 0;
    case IDM_PRINT:
      PrintIndex();
      return 0;
    case IDM_SCAN:
      ScanCommand(window);
      return 0;
    case IDM_ADD:
      AddCommand(window);
      return 0;
    case IDM_VIEW:
      ViewSelected();
      return 0;
    case IDM_EXTRACT:
      Extract(kExtractFromMenu);
      return 0;
    case IDM_SEARCH:
      SearchCommand(window);
      return 0;
    case IDM_EXIT:
      SendMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case IDM_ABOUT:
      AboutCommand(window);
      return 0;
    case IDM_HELPINDEX:
    case IDM_USINGHELP:
      HelpMenuCommand(window, wParam);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

LRESULT KVRWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      DragAcceptFiles(window, TRUE);
      return 0;
    case WM_PAINT:
      PaintFolderList(window);
      return 0;
    case WM_HSCROLL:
      ScrollHorizontally(window, static_cast<int>(wParam), LOWORD(static_cast<DWORD>(lParam)));
      return 0;
    case WM_VSCROLL:
      // The thumb runs from 0 to the document count, which may pass 32,767.
      ScrollVertically(window, static_cast<int>(wParam), LOWORD(static_cast<DWORD>(lParam)));
      return 0;
    case WM_DROPFILES:
      AddDroppedFiles(static_cast<HDROP>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      SelectLineAt(window, static_cast<short>(HIWORD(static_cast<DWORD>(lParam))));
      return 0;
    case WM_LBUTTONDBLCLK:
      ActOnListLine(window);
      return 0;
    case WM_COMMAND:
      return OnCommand(window, message, wParam, lParam);
    case WM_KEYDOWN:
      if (ListKeyDown(window, wParam) || HelpKeyDown(window, wParam)) return 0;
      return DefWindowProc(window, message, wParam, lParam);
    case WM_SETCURSOR:
      if (!g_help.helpMode) return DefWindowProc(window, message, wParam, lParam);
      SetCursor(g_help.cursor);
      return TRUE;
    case WM_INITMENU:
      if (g_help.helpMode) SetCursor(g_help.cursor);
      return 0;
    case WM_USER + 1:
      HelpFromDialog(wParam);
      return 0;
    case WM_CLOSE:
      Shutdown(window);
      return 0;
    case WM_DESTROY:
      DragAcceptFiles(window, FALSE);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}
