// The profile: one INI file, read and written as the program's WIN.INI.
//
// The file is $KVR_PROFILE, else $XDG_CONFIG_HOME/kavrel/win.ini, else
// ~/.config/kavrel/win.ini. Sections and keys match without regard to case.
// Text is Windows-1252 on this side and UTF-8 in the file.
#pragma once
#include <string>

#include "platform/types.h"

// Copies the value (or the default when the key is absent) into out, cut to
// size - 1 characters, and returns the number of characters copied.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, int size);
// The value read as a decimal number (leading blanks, a sign, digits); the
// default when the key is absent, 0 when the value does not start with a number.
UINT GetProfileInt(LPCSTR section, LPCSTR key, int defaultValue);
// Sets the key (adding section and key as needed), or removes it when value is
// nullptr. Every other line and comment is kept; the file is replaced atomically.
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

namespace kvr::profile {
// Host path of the profile file now in force.
std::string FilePath();

// At a first start, when the profile file does not exist, creates it (and its
// directory) as a copy of the starting profile, as a setup program writes its
// section into WIN.INI. An existing profile is never touched. True when it
// wrote the file.
bool InstallStartingProfile(const std::string& startingProfile);

// Where the user's file holds no such key, GetProfileString asks the host,
// which answers as a Windows machine's own entries would. A backend that knows
// more of the host than the core adds its answers here, asked in the order
// added after the core's own (the Qt backend: section "windows", key "device",
// the default printer). value is UTF-8; false when it has nothing to say.
using HostAnswerHook = bool (*)(const char* section, const char* key, std::string* value);
void AddHostAnswer(HostAnswerHook answer);
}  // namespace kvr::profile
