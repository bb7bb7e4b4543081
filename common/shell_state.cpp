#include "common/shell_state.h"

#include "common/settings.h"
#include "store/document_list.h"
#include "store/folder.h"

ShellState g_shell;

void ResetShellState() {
  const HINSTANCE instance = g_shell.instance;
  const HWND mainWindow = g_shell.mainWindow;
  g_shell = ShellState{};
  g_shell.instance = instance;
  g_shell.mainWindow = mainWindow;
  g_settingsWord = kDefaultSettingsWord;
  g_documentList.count = 0;
  g_folder.open = false;
}
