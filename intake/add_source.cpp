#include "intake/add_source.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "store/add_document.h"

bool SetSourceFromPath(const char* dosPath, AddRequest& request) {
  const size_t length = std::strlen(dosPath);
  if (length < static_cast<size_t>(kDroppedPathRoom)) {
    std::snprintf(request.fileName, sizeof request.fileName, "%s", dosPath);
    request.sourceDirectory[0] = '\0';
    return true;
  }
  const char* slash = std::strrchr(dosPath, '\\');
  // Only a backslash splits: a long name separated by '/' alone is refused.
  if (slash == nullptr) return false;
  const char* name = slash + 1;
  // The root keeps its backslash ("C:\"), as the file dialog's directory line shows it.
  const bool root = slash == dosPath || (slash == dosPath + 2 && kvr::dos::HasDriveLetter(dosPath));
  // Behind "C:\" the slash is at 2 and the length 3; behind "C:\DOCS\" both are 7.
  const size_t directoryLength = static_cast<size_t>(slash - dosPath) + (root ? 1 : 0);
  // Equality fails too, since each field needs a byte for its NUL.
  if (*name == '\0' || directoryLength >= sizeof request.sourceDirectory ||
      std::strlen(name) >= sizeof request.fileName) {
    return false;
  }
  std::memcpy(request.sourceDirectory, dosPath, directoryLength);
  request.sourceDirectory[directoryLength] = '\0';
  std::snprintf(request.fileName, sizeof request.fileName, "%s", name);
  return true;
}

bool TakeOutsideSource(const std::string& outside, AddRequest& request, std::string* refusal) {
  const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideSourceName(outside, kSourcePathRoom);
  if (taken.refusal != kvr::dos::Refusal::None) {
    *refusal = taken.message;
    return false;
  }
  if (!SetSourceFromPath(taken.dos.c_str(), request)) {
    *refusal = "?Path too long - " + outside;
    return false;
  }
  return true;
}
