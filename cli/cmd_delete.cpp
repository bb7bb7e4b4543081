/*
 * Opens a folder for writing, marks one document deleted by its ID, and closes the folder again
 * before reporting how it went.
 */
#include <cstdio>

#include "cli/cli_common.h"
#include "store/delete_document.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr delete FOLDER ID\n"
    "\n"
    "Marks the document with that Document ID deleted. Its entry and its stored\n"
    "copy stay in the folder file; the mark cannot be taken back.\n";
}

int CommandDelete(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {});
  if (const auto stop = Screen(args, kHelp, 2, 2, "?kvr delete takes a folder and a Document ID (kvr delete --help)")) return *stop;
  // The number is not tested here: MarkDocumentDeleted decides whether it names a document, and a
  // number it does not find ends in the message below.
  const long id = ParseDocumentNumber(args.positional[1].c_str());
  if (!OpenFolderForCommand(args.positional[0], Access::Write)) return 1;
  // Kept apart from the result because a document can be found and its mark still not be written;
  // that case exits with 1.
  bool written = false;
  const int result = MarkDocumentDeleted(id, &written);
  CloseFolder();
  if (result != kDeleteDone) return Fail("?No document " + args.positional[1] + " in " + args.positional[0]);
  return written ? 0 : 1;
}

}  // namespace kvr::cli
