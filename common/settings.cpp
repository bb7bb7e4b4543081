#include "common/settings.h"

#include <cstdio>
#include <cstring>

#include "common/shell_state.h"
#include "platform/profile.h"
#include "store/folder.h"
#include "store/store_host.h"

WORD g_settingsWord = kDefaultSettingsWord;

namespace {
// The store reads the main window and the settings word through its own
// interface; the program's settings answer it from the start.
const bool kStoreHostSet =
    (SetStoreHost({[] { return g_shell.mainWindow; }, [] { return g_settingsWord; }}), true);
}  // namespace

void LoadSettings() {
  GetProfileString(kProfileSection, kKeyDefaultExtension, ".DOC", g_dirList.defaultExtension,
                   kProfileSpecRoom);
  GetProfileString(kProfileSection, kKeyDefaultSpecs, "*.DOC", g_dirList.fileSpec, kProfileSpecRoom);
  GetProfileString(kProfileSection, kKeyFolderExtension, ".KVR", g_dirList.folderExtension,
                   kProfileSpecRoom);
  g_settingsWord = static_cast<WORD>(GetProfileInt(kProfileSection, kKeySettings, -1));
  GetProfileString(kProfileSection, kKeyDefaultFolder, "", g_folder.folderName, kProfilePathRoom);
  GetProfileString(kProfileSection, kKeyDefaultPath, "", g_dirList.currentDirectory, kProfilePathRoom);
  std::snprintf(g_folder.directory, sizeof g_folder.directory, "%s", g_dirList.currentDirectory);
}

void SaveSettingsWord() {
  char text[8];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(g_settingsWord));
  WriteProfileString(kProfileSection, kKeySettings, text);
}
