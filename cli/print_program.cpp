#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "platform/program_files.h"

namespace kvr::cli {

namespace {

// Runs the helper program in place of kvr; returns only when it cannot start.
void StartHelper(const std::string& helper, int argc, char** argv) {
  const std::string dir = kvr::host::ProgramDirectory();
  // Beside kvr in the build tree; in the install's libexec/kavrel otherwise.
  const std::string candidates[] = {dir + "/" + helper, kvr::host::HelperDirectoryFor(dir) + "/" + helper};
  std::vector<char*> args;
  std::string name = helper;
  args.push_back(name.data());
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  for (const std::string& program : candidates) {
    if (dir.empty() || access(program.c_str(), X_OK) != 0) continue;
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
    // Only a failed start comes back.
  }
}

}  // namespace

int StartPrintProgram(int argc, char** argv) {
  StartHelper("kvr-print", argc, argv);
  return Fail("?kvr print cannot start its printing program kvr-print");
}

int StartScanProgram(int argc, char** argv) {
  StartHelper("kvr-scan", argc, argv);
  return Fail("?kvr scan cannot start its scanning program kvr-scan");
}

}  // namespace kvr::cli
