#include "print/print_target.h"

#include <strings.h>

#include <cstdio>

#include "platform/dos.h"
#include "print/print_index.h"
#include "store/folder.h"

bool PrintWouldReplaceFolder(const PrinterDeviceValue& device) {
  if (strcasecmp(device.driver.c_str(), "PDF") != 0) return false;
  // Opened only to be looked at: a target that does not exist yet is no folder.
  FILE* in = kvr::dos::OpenStream(device.port.c_str(), "rb");
  if (in == nullptr) return false;
  const bool folder = IsAFolderFile(fileno(in));
  std::fclose(in);
  return folder;
}
