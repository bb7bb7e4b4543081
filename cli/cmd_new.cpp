/*
 * Creates an empty folder file, prints the name it was given, and closes it again.
 */
#include <cstdio>

#include "cli/cli_common.h"
#include "common/settings.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr new FOLDER\n"
    "\n"
    "Creates an empty folder file. A name without a '.' gets the folder\n"
    "extension (\".KVR\" unless the profile key FolderExtension in section KVR\n"
    "says otherwise): kvr new LETTERS creates LETTERS.KVR. An existing file is\n"
    "never overwritten.\n";
}

int CommandNew(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr new takes one folder name (kvr new --help)")) return *stop;
  // Comes before the name is worked out, because a name without a dot gets an extension that the
  // profile can set.
  LoadSettings();
  const std::optional<std::string> name = FolderNameFromArgument(args.positional[0]);
  // The name is used only if there is one. After success the new folder is the open one, so its
  // final name is read from g_folder and it needs CloseFolder.
  if (!name || !CreateFolderFile(name->c_str())) return 1;
  PrintLine(std::string("Created ") + g_folder.folderName);
  CloseFolder();
  return 0;
}

}  // namespace kvr::cli
