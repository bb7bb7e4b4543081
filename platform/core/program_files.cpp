/*
 * Works out where the program's data, helpers and starting profile lie from the location of the
 * running executable, so an install can sit under any prefix. StartingProfilePath gathers the
 * executable's directory, the build tree and the source copy's path, and StartingProfileFor picks
 * a file among them by looking at the disk. The data and helper directories are derived from the
 * text alone, without checking that they exist. An empty string means "no answer" throughout.
 */
#include "platform/program_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kvr::host {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the count it returns.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // A program directly in the root gives "/", since an empty string would read as failure.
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
  // "/usr/bin" has its last slash at 4, so the prefix is "/usr" and the data directory
  // "/usr/share/kavrel".
  const std::string prefix = dir.substr(0, slash);  // "" for a program in "/bin" or "/"
  return prefix + under;
}
}  // namespace

std::string DataDirectoryFor(const std::string& programDir) { return InstallDirectoryFor(programDir, "/share/kavrel"); }

std::string HelperDirectoryFor(const std::string& programDir) {
  return InstallDirectoryFor(programDir, "/libexec/kavrel");
}

bool PathIsWithin(const std::string& path, const std::string& dir) {
  if (dir.empty() || path.compare(0, dir.size(), dir) != 0) return false;
  // The match must end at a path separator: "/a/build2" begins with "/a/build" but is not within
  // it.
  return path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/';
}

std::string StartingProfileFor(const std::string& programDir, const std::string& buildDir,
                               const std::string& sourceFile) {
  const auto isFile = [](const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  const std::string data = DataDirectoryFor(programDir);
  if (!data.empty() && isFile(data + "/win.ini")) return data + "/win.ini";
  // Only a program still inside its build tree reads the source tree's copy.
  if (!programDir.empty() && PathIsWithin(programDir, buildDir) && isFile(sourceFile)) return sourceFile;
  return std::string();
}

std::string BuildTreeDirectory() {
#if defined(KVR_BUILD_DIR)
  char resolved[PATH_MAX];
  if (realpath(KVR_BUILD_DIR, resolved) != nullptr) return resolved;  // the program's path is resolved too
#endif
  return std::string();
}

std::string StartingProfilePath() {
  std::string sourceFile;
#if defined(KVR_STARTING_PROFILE_SOURCE)
  sourceFile = KVR_STARTING_PROFILE_SOURCE;
#endif
  return StartingProfileFor(ProgramDirectory(), BuildTreeDirectory(), sourceFile);
}

}  // namespace kvr::host
