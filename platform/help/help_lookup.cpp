#include "platform/help/help_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/dos.h"
#include "platform/text_codec.h"

namespace kvr::help {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

HelpSearchDirs CurrentSearchDirs() {
  HelpSearchDirs dirs;
  dirs.program = ProgramDirectory();
#ifdef KVR_HELP_INSTALL_DIR
  dirs.installed = KVR_HELP_INSTALL_DIR;
#endif
#ifdef KVR_HELP_BUILD_DIR
  dirs.buildTree = KVR_HELP_BUILD_DIR;
#endif
  dirs.current = CurrentDirectory();
  return dirs;
}

std::string FindInDirectory(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::string();
  }
  const std::string exact = JoinPath(dir, name);
  if (IsRegularFile(exact)) return exact;

  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::string();
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(d)) {
    const std::string entryName = entry->d_name;
    if (SameIgnoringAsciiCase(entryName, name) && IsRegularFile(JoinPath(dir, entryName))) {
      matches.push_back(entryName);
    }
  }
  closedir(d);
  if (matches.empty()) return std::string();
  return JoinPath(dir, *std::min_element(matches.begin(), matches.end()));
}

HelpLocation LocateHelpFile(const char* requested, const HelpSearchDirs& dirs) {
  HelpLocation where;
  if (requested == nullptr || *requested == '\0') return where;
  const std::string name = kvr::text::AnsiToUtf8(requested);
  const size_t cut = name.find_last_of("\\/:");
  where.fileName = cut == std::string::npos ? name : name.substr(cut + 1);

  if (cut != std::string::npos) {
    const std::string host = kvr::dos::ToHost(requested);
    const size_t slash = host.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = slash == 0 ? std::string("/") : host.substr(0, slash);
      where.searched.push_back(dir);
      where.path = FindInDirectory(dir, host.substr(slash + 1));
      if (!where.path.empty()) return where;
    }
  }

  for (const std::string* dir : {&dirs.program, &dirs.installed, &dirs.buildTree, &dirs.current}) {
    if (dir->empty()) continue;
    if (std::find(where.searched.begin(), where.searched.end(), *dir) == where.searched.end()) {
      where.searched.push_back(*dir);
    }
    where.path = FindInDirectory(*dir, where.fileName);
    if (!where.path.empty()) return where;
  }
  return where;
}

}  // namespace kvr::help
