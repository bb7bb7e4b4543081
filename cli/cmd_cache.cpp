/*
 * Clears the cache of extracted document texts, and only when --clear is given; no folder is
 * opened on the way.
 */
#include <string>

#include "cli/cli_common.h"
#include "retrieve/document_text.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr cache --clear\n"
    "\n"
    "Removes the texts that Kavrel and kvr keep of the PDF, .docx, .odt, RTF and\n"
    "mail documents they have searched or viewed ($XDG_CACHE_HOME/kavrel, else\n"
    "~/.cache/kavrel). Nothing else needs them: they are made again when next\n"
    "needed. No folder is touched.\n";
}  // namespace

int CommandCache(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {"--clear"});
  // Both bounds are 0, so a stray file or folder name is not accepted beside the option.
  if (const auto stop = Screen(args, kHelp, 0, 0, "?kvr cache takes --clear (kvr cache --help)")) return *stop;
  // A bare "kvr cache" ends as a failure, so nothing is removed without being asked for.
  if (!Flag(args, "--clear")) return Fail("?kvr cache takes --clear (kvr cache --help)");
  std::string error;
  if (!kvr::retrieve::ClearTextCache(&error)) return FailHost("?Cannot clear the cache - " + error);
  return 0;
}

}  // namespace kvr::cli
