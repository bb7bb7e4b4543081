#include "platform/program_files.h"

#include <unistd.h>

#include <climits>

namespace kvr::host {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

namespace {
// The install's directory under the prefix that holds programDir; empty when
// programDir is empty or not absolute.
std::string InstallDirectoryFor(const std::string& programDir, const char* under) {
  if (programDir.empty() || programDir.front() != '/') return std::string();
  std::string dir = programDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  const std::string prefix = dir.substr(0, slash);  // "" for a program in "/bin" or "/"
  return prefix + under;
}
}  // namespace

std::string DataDirectoryFor(const std::string& programDir) { return InstallDirectoryFor(programDir, "/share/kavrel"); }

std::string HelperDirectoryFor(const std::string& programDir) {
  return InstallDirectoryFor(programDir, "/libexec/kavrel");
}

}  // namespace kvr::host
