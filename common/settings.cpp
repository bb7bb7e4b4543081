#include "common/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/profile.h"
#include "store/folder.h"

WORD g_settingsWord = kDefaultSettingsWord;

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
