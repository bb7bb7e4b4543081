/*
 * Decides whether a PDF job would land on a folder file, first by comparing the target with the
 * open folder's handle, then by reading the target's header.
 */
#include "print/print_target.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "print/print_index.h"
#include "store/folder.h"
#include "store/folder_format.h"

namespace {

using namespace kvr::format;

// The header's fixed values; the format word is ignored, as every reader
// ignores it.
bool BeginsAsFolder(const char* dosName) {
  FILE* in = kvr::dos::OpenStream(dosName, "rb");
  if (in == nullptr) return false;
  uint8_t header[kHeaderSize];
  // A file shorter than a header cannot begin as a folder, so a short read counts as no folder.
  const bool whole = std::fread(header, 1, sizeof header, in) == sizeof header;
  std::fclose(in);
  if (!whole) return false;
  const FolderHeader h = DecodeHeader(header);
  return h.firstBlockOffset == kFirstBlockOffset && h.slotsPerBlock == kSlotsPerBlock;
}

}  // namespace

bool PrintWouldReplaceFolder(const PrinterDeviceValue& device) {
  if (strcasecmp(device.driver.c_str(), "PDF") != 0) return false;
  const std::string host = kvr::dos::ToHost(device.port.c_str());
  struct stat target {};
  // When stat finds no target there is no folder to replace, and the job may go on.
  if (host.empty() || stat(host.c_str(), &target) != 0) return false;
  struct stat open {};
  if (g_folder.open && fstat(g_folder.handle, &open) == 0 && open.st_dev == target.st_dev &&
      open.st_ino == target.st_ino) {
    return true;
  }
  return BeginsAsFolder(device.port.c_str());
}
