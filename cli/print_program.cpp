#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "platform/program_files.h"

namespace kvr::cli {

int StartPrintProgram(int argc, char** argv) {
  const std::string dir = kvr::host::ProgramDirectory();
  // Beside kvr in the build tree; in the install's libexec/kavrel otherwise.
  const std::string candidates[] = {dir + "/kvr-print", kvr::host::HelperDirectoryFor(dir) + "/kvr-print"};
  std::vector<char*> args;
  char name[] = "kvr-print";
  args.push_back(name);
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  for (const std::string& program : candidates) {
    if (dir.empty() || access(program.c_str(), X_OK) != 0) continue;
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
    // Only a failed start comes back.
  }
  return Fail("?kvr print cannot start its printing program kvr-print");
}

}  // namespace kvr::cli
