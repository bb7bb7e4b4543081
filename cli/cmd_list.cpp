/*
 * Prints a heading and then one line for each document, walking the linked list of records that
 * stands ready once the folder is open. The heading and the lines are built with the same column
 * set, so they agree. One line buffer serves them all, each text being printed before the next is
 * built.
 */
#include <cstdio>
#include <cstring>

#include "cli/cli_common.h"
#include "platform/memory.h"
#include "common/column_table.h"
#include "common/settings.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr list FOLDER [--columns COLUMNS]\n"
    "\n"
    "Prints the heading line and one index line per document, in the columns\n"
    "that Kavrel's settings show. Deleted documents end with \"  [deleted]\".\n"
    "\n"
    "  --columns COLUMNS  the columns to show instead: a comma-separated list of\n"
    "                     id, name, size, date, to, from, subject (or all, none),\n"
    "                     or a settings number (65535 shows all seven)\n";

}  // namespace

int CommandList(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--columns"}, {});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr list takes one folder (kvr list --help)")) return *stop;
  if (!OpenFolderForCommand(args.positional[0])) return 1;
  // The settings give the starting value; --columns replaces it for this run in the local
  // variable, and the settings word itself is left alone.
  WORD columns = g_settingsWord;
  if (const std::string* c = Option(args, "--columns"); c && !ParseColumns(*c, &columns)) {
    // The folder is already open when the columns are parsed, so this way out has to close it too.
    CloseFolder();
    return UsageError("?Unknown columns " + *c);
  }
  char line[kLineRoom];
  BuildHeadingLine(columns, line, sizeof line);
  PrintLine(line);
  // The list is linked by memory handles, not pointers: each record is locked to be read and
  // unlocked before the next, and a handle of 0 ends it.
  for (HGLOBAL h = g_documentList.first; h != 0;) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    if (record == nullptr) break;
    BuildIndexLine(*record, columns, line, sizeof line);
    const bool deleted = (record->flags & kvr::format::kDeletedFlag) != 0;
    // Taken while the record is locked, since the pointer must not be used after the unlock. The
    // line is printed later from its own buffer.
    const HGLOBAL next = record->next;
    GlobalUnlock(h);
    PrintLine(deleted ? std::string(line) + "  [deleted]" : std::string(line));
    h = next;
  }
  CloseFolder();
  return 0;
}

}  // namespace kvr::cli
