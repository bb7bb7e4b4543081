/*
 * Reads a folder file through a plain stream of its own, lets ExamineFolder collect the problems,
 * and prints them one per line. The exit status is 0 only for a folder without any.
 */
#include <cstdio>

#include "cli/cli_common.h"
#include "store/folder.h"
#include "store/folder_check.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr check FOLDER\n"
    "\n"
    "Reads the whole folder file and reports every structural problem found:\n"
    "the chain of index blocks, the order of Document IDs, the last Document ID,\n"
    "entries whose stored copy or reference lies outside the file. Changes\n"
    "nothing. Exits with 1 when a problem was found.\n";
}

int CommandCheck(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr check takes one folder (kvr check --help)")) return *stop;
  const std::optional<std::string> taken = FolderNameFromArgument(args.positional[0]);
  if (!taken) return 1;
  const std::string& name = *taken;
  UseScriptLockWait();
  // The commands that use OpenFolderForCommand end with CloseFolder; here the stream belongs to
  // this function, which closes it with fclose as soon as the examination is done.
  FILE* stream = OpenFolderToRead(name.c_str());
  if (stream == nullptr) return 1;
  const kvr::check::Examination exam = kvr::check::ExamineFolder(stream);
  std::fclose(stream);
  // Tested before the list of problems, so that a file of another kind is not reported by the
  // messages for a folder.
  if (exam.notAFolder) return Fail("?Not a Kavrel folder - " + name);
  const auto& problems = exam.problems;
  for (const auto& p : problems) {
    // A negative offset marks a problem with no single place in the file, and its message is
    // printed alone.
    PrintLine(p.offset < 0 ? p.message : "offset " + std::to_string(p.offset) + ": " + p.message);
  }
  if (problems.empty()) {
    PrintLine(name + ": no problems found");
    return 0;
  }
  // The count goes to the error stream, so standard output holds nothing but the problems
  // themselves.
  std::fprintf(stderr, "%zu problem(s) found\n", problems.size());
  return 1;
}

}  // namespace kvr::cli
