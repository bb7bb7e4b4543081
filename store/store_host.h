// What the store asks of the program that runs it, through this interface of
// its own: the window its messages go over (and whose vertical scroll range
// follows the list), and the settings word, whose External Volume and Delete
// Added File bits decide how AddDocument files. The program's settings
// (common/settings.cpp) answer both; a program without them has no owner
// window and a word of 0 (a copy filed, the source kept).
#pragma once
#include "platform/types.h"

// The two bits of the settings word that the store acts on.
inline constexpr WORD kDeleteAddedFile = 0x0080;
inline constexpr WORD kExternalVolume = 0x2000;

struct StoreHost {
  HWND (*mainWindow)() = nullptr;
  WORD (*settingsWord)() = nullptr;
};
void SetStoreHost(StoreHost host);

HWND StoreMainWindow();   // 0 while no host answers
WORD StoreSettingsWord();  // 0 while no host answers
