#include "retrieve/volume_check.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/dos.h"
#include "retrieve/extract_file.h"
#include "store/document_list.h"

namespace {

constexpr size_t kLabelRoom = 16;  // up to 12 characters as a directory search gives them

bool DriveHasLabel(char drive, const std::string& label) {
  char present[kLabelRoom];
  return !label.empty() && kvr::dos::GetVolumeLabel(drive, present, sizeof present) &&
         strcasecmp(present, label.c_str()) == 0;
}

}  // namespace

std::string ReferenceLabel(const char* reference) {
  const char* colon = std::strchr(reference, ':');
  return colon != nullptr ? std::string(reference, static_cast<size_t>(colon - reference)) : std::string(reference);
}

bool VolumeInDrive(const char* reference, char drive, std::string* message) {
  const std::string label = ReferenceLabel(reference);
  if (DriveHasLabel(drive, label)) return true;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  *message = "?Volume " + label + " is not in drive " + letter + ":";
  return false;
}

char DriveHoldingVolume(const char* reference) {
  const std::string label = ReferenceLabel(reference);
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    if (!kvr::dos::DriveDirectory(drive).empty() && DriveHasLabel(drive, label)) return drive;
  }
  return 0;
}

bool DriveHoldsFiledFile(const DocumentRecord& record, const char* reference, char drive, std::string* message) {
  char displayName[kDisplayNameRoom];
  BuildDisplayName(record.storedName, displayName);
  char path[kReferenceRoom + kDisplayNameRoom + 2];
  if (!BuildExternalPath(drive, reference, displayName, path, sizeof path)) return true;
  const long length = kvr::dos::FileLength(path);
  if (length < 0 || length == static_cast<long>(record.size)) return true;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  *message = "?Volume " + ReferenceLabel(reference) + " in drive " + letter + ": holds another file " + displayName;
  return false;
}
