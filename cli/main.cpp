// kvr: the command-line companion of Kavrel, for scripting and batch filing.
#include <cstdio>
#include <cstring>

#include "cli/cli_common.h"

namespace {

const char kUsage[] =
    "Usage: kvr COMMAND [ARGS]\n"
    "\n"
    "Files documents into Kavrel folders from the command line.\n"
    "\n"
    "Commands:\n"
    "  new FOLDER               create an empty folder\n"
    "  add FOLDER FILE...       file documents into a folder\n"
    "  list FOLDER              print a folder's index\n"
    "  delete FOLDER ID         mark a document deleted\n"
    "  check FOLDER             check a folder file for damage\n"
    "  view FOLDER ID           print a document's text as View shows it\n"
    "  extract FOLDER ID [TARGET]  write a document back to a new file\n"
    "  search FOLDER PATTERN    find documents by their index or their text\n"
    "  print FOLDER             print a folder's index (--pdf FILE, --printer NAME)\n"
    "  drives                   list the drive letters, their labels and directories\n"
    "  fields FILE              print the fields the Add dialog would fill in\n"
    "  scan FOLDER              scan paper into a folder (--list shows the scanners)\n"
    "  cache --clear            remove the kept texts of PDF and other documents\n"
    "\n"
    "Options:\n"
    "  --help                   show this text (or a command's own: kvr add --help)\n"
    "  --version                show the version\n"
    "\n"
    "Folders and files may be given as host paths (/home/ann/mail.kvr) or in DOS\n"
    "form (C:\\home\\ann\\mail.kvr). kvr reads the same profile as Kavrel\n"
    "($KVR_PROFILE, else ~/.config/kavrel/win.ini).\n"
    "\n"
    "Exit status: 0 when the command did what was asked; 1 when it failed (a\n"
    "message beginning with ? says why); 2 when the command line is wrong. A\n"
    "command's --help says where its own statuses differ.\n";

}  // namespace

int main(int argc, char** argv) {
  using kvr::cli::FinishStandardOutput;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return FinishStandardOutput(argc < 2 ? kvr::cli::kExitUsage : 0, 1);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("kvr %s\n", kvr::cli::kVersion);
    return FinishStandardOutput(0, 1);
  }
  struct Command {
    const char* name;
    int (*run)(int, char**);
  };
  static const Command commands[] = {
      {"new", kvr::cli::CommandNew},       {"add", kvr::cli::CommandAdd},     {"list", kvr::cli::CommandList},
      {"delete", kvr::cli::CommandDelete}, {"check", kvr::cli::CommandCheck},
      {"view", kvr::cli::CommandView},     {"extract", kvr::cli::CommandExtract},
      {"search", kvr::cli::CommandSearch},
      {"print", kvr::cli::StartPrintProgram},
      {"scan", kvr::cli::StartScanProgram},
      {"drives", kvr::cli::CommandDrives},
      {"fields", kvr::cli::CommandFields},
      {"cache", kvr::cli::CommandCache},
  };
  for (const Command& c : commands) {
    // kvr search says 1 for "nothing found": its failures are 2.
    if (std::strcmp(argv[1], c.name) == 0)
      return FinishStandardOutput(c.run(argc - 2, argv + 2), std::strcmp(c.name, "search") == 0 ? 2 : 1);
  }
  std::fprintf(stderr, "?Unknown command %s (kvr --help lists them)\n", argv[1]);
  return kvr::cli::kExitUsage;
}
