// Where a print job may not go. A PDF takes the place of whatever file has
// its name, so a PDF target that is a folder file would destroy the folder.
#pragma once

struct PrinterDeviceValue;

// True when the device writes a file over a folder file: the open folder,
// whatever name reaches it (compared by device and inode), or any file that
// begins with a folder's header. Such a job is refused before anything is
// written.
bool PrintWouldReplaceFolder(const PrinterDeviceValue& device);
