// The settings word and the profile values of section "KVR".
#pragma once
#include "platform/types.h"
#include "store/store_host.h"  // kDeleteAddedFile, kExternalVolume: the store acts on them

inline constexpr WORD kShowDocumentId = 0x0001;
inline constexpr WORD kShowFileName = 0x0002;
inline constexpr WORD kShowSize = 0x0004;
inline constexpr WORD kShowDate = 0x0008;
inline constexpr WORD kShowTo = 0x0010;
inline constexpr WORD kShowFrom = 0x0020;
inline constexpr WORD kShowSubject = 0x0040;
inline constexpr WORD kColumnBits = 0x007F;
inline constexpr WORD kLaunchApplication = 0x0100;
inline constexpr WORD kSearchIndex = 0x0200;
inline constexpr WORD kSearchText = 0x0400;
inline constexpr WORD kMatchCase = 0x0800;
inline constexpr WORD kUnusedBit12 = 0x1000;
inline constexpr WORD kDoubleClickExtract = 0x4000;
inline constexpr WORD kDoubleClickView = 0x8000;

inline constexpr WORD kDefaultSettingsWord = 65535;

inline constexpr const char* kProfileSection = "KVR";
inline constexpr const char* kKeySettings = "SETTINGS";
inline constexpr const char* kKeyDefaultFolder = "DefaultFolder";
inline constexpr const char* kKeyDefaultPath = "DefaultPath";
inline constexpr const char* kKeyDefaultSpecs = "DefaultSpecs";
inline constexpr const char* kKeyDefaultExtension = "extexsion";
// The folder extension has a key of its own, so that a file spec such as
// "*.TXT" under "DefaultSpecs" never becomes part of a new folder's name.
inline constexpr const char* kKeyFolderExtension = "FolderExtension";
// 1 while Getting Started is to open at every start, not only at the first.
inline constexpr const char* kKeyShowAtStart = "ShowAtStart";

inline constexpr int kProfilePathRoom = 120;  // DefaultFolder, DefaultPath
inline constexpr int kProfileSpecRoom = 13;   // DefaultSpecs, extexsion, folder extension

extern WORD g_settingsWord;

// Reads every value of section "KVR" into its shared variable, in a fixed order.
void LoadSettings();
// Writes the settings word under "SETTINGS" as "%u".
void SaveSettingsWord();
