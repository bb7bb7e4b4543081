/*
 * Splits a file spec into directory and file part, and carries an extension from a spec to a name
 * without one. Each result is measured against its buffer before anything is written.
 */
#include "store/dir_helpers.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

bool SplitPathSpec(const char* name, char* directory, size_t directoryRoom, char* file, size_t fileRoom) {
  const char* cut = nullptr;
  const size_t len = std::strlen(name);
  // A host path ("/home/ann/*.KVR") separates its directories with '/'.
  const bool hostPath = name[0] == '/';
  // Scan backwards character by character, as a double-byte text needs.
  for (const char* p = name + len; p > name;) {
    p = AnsiPrev(name, p);
    if (*p == ':' || *p == '\\' || (hostPath && *p == '/')) {
      cut = p + 1;
      break;
    }
  }
  // "C:\DOCS\*.KVR" is cut after the second backslash: dirLen is 8 and the file part is "*.KVR".
  const size_t dirLen = cut ? static_cast<size_t>(cut - name) : 0;
  const char* filePart = cut ? cut : name;
  if (dirLen >= directoryRoom || std::strlen(filePart) >= fileRoom) return false;
  std::memcpy(directory, name, dirLen);
  directory[dirLen] = '\0';
  std::snprintf(file, fileRoom, "%s", filePart);
  return true;
}

bool TakeSpecExtension(const char* spec, char* extension, size_t room) {
  const char* dot = std::strchr(spec, '.');
  // "*.KVR" yields ".KVR", but "*.*" is refused and leaves extension untouched.
  if (dot == nullptr || std::strpbrk(dot, "*?") != nullptr || std::strlen(dot) >= room) return false;
  std::snprintf(extension, room, "%s", dot);
  return true;
}

bool AddDefaultExtension(char* name, size_t room, const char* extension) {
  if (std::strchr(name, '.') != nullptr) return true;
  // An 8-character name plus ".KVR" needs 13 bytes, the last for the terminator.
  if (std::strlen(name) + std::strlen(extension) >= room) return false;
  std::strcat(name, extension);
  return true;
}
