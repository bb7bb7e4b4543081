/*
 * Walks the letters A to Z and prints one line for each that stands for a host directory, with the
 * volume label between the letter and the path. The platform layer answers both questions, and
 * nothing is changed.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "platform/dos.h"
#include "platform/text_codec.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr drives\n"
    "\n"
    "Lists the drive letters Kavrel and kvr see: each letter, the volume label\n"
    "of its disk (blank when it has none) and the host directory it stands for.\n"
    "C: is the host root; each disk mounted under /media, /run/media or /mnt,\n"
    "or on a removable device, gets a letter from D: on. The profile's [Drives]\n"
    "section maps letters of its own (A=/media/ann/ARCHIVE1) and [Labels] gives\n"
    "labels (A=ARCHIVE1); both win over what the disks say.\n"
    "\n"
    "A document filed from an External Volume is extracted from the drive whose\n"
    "label its reference names.\n";

// The buffer has room for a label of 12 characters and its terminating null; the width below is
// that of the printed column.
constexpr size_t kLabelRoom = 16;
constexpr size_t kLabelWidth = 12;
}  // namespace

int CommandDrives(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {});
  if (const auto stop = Screen(args, kHelp, 0, 0, "?kvr drives takes no arguments (kvr drives --help)")) return *stop;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string directory = kvr::dos::DriveDirectory(drive);
    // An empty directory means that the letter is not in use, so it gets no line.
    if (directory.empty()) continue;
    char label[kLabelRoom] = {};
    // A failed lookup does not drop the drive: the buffer is emptied and the line shows a blank
    // label.
    if (!kvr::dos::GetVolumeLabel(drive, label, sizeof label)) label[0] = '\0';
    // A label has at most 12 characters: the directories line up after it.
    std::string shown = kvr::text::AnsiToUtf8(label);
    // "ARCHIVE1" has 8 bytes and gets 4 spaces. The maximum is needed because the UTF-8 form can
    // be longer than 12 bytes, and a plain resize to 12 would cut it.
    shown.resize(std::max(shown.size(), kLabelWidth), ' ');
    // Control characters are replaced in both texts, so a line break in a label or a directory
    // name cannot split the line.
    std::printf("%c:  %s  %s\n", drive, kvr::text::ControlsAsSpaces(shown).c_str(),
                kvr::text::ControlsAsSpaces(directory).c_str());
  }
  return 0;
}

}  // namespace kvr::cli
