/*
 * Finds the host path of a help file the program asks for. SearchDirsFor settles the directories;
 * LocateHelpFile tries a directory given in the name first and then those, handing a file name to
 * FindInDirectory until one answers. The places tried are collected on the way, so a caller can
 * list them when the path comes back empty. Nothing is cached, so each request sees the disk as it
 * is then.
 */
#include "platform/help/help_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/program_files.h"
#include "platform/text_codec.h"

namespace kvr::help {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts, while a directory of the
  // right name does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Bytes outside A to Z pass unchanged, so letters beyond ASCII must match exactly.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // When getcwd fails the result is empty, and the search skips this place.
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

HelpSearchDirs SearchDirsFor(const std::string& programDir, const std::string& buildDir,
                             const std::string& sourceHelpDir, const std::string& currentDir) {
  HelpSearchDirs dirs;
  dirs.program = programDir;
  const std::string data = kvr::host::DataDirectoryFor(programDir);
  if (!data.empty()) dirs.installed = data + "/help";
  // Only a program still inside its build tree reads the source tree's help:
  // an installed one has its own copy and must not depend on where it was built.
  if (kvr::host::PathIsWithin(programDir, buildDir)) dirs.buildTree = sourceHelpDir;
  dirs.current = currentDir;
  return dirs;
}

HelpSearchDirs CurrentSearchDirs() {
  std::string sourceHelpDir;
#if defined(KVR_HELP_SOURCE_DIR)
  sourceHelpDir = KVR_HELP_SOURCE_DIR;
#endif
  return SearchDirsFor(kvr::host::ProgramDirectory(), kvr::host::BuildTreeDirectory(), sourceHelpDir,
                       CurrentDirectory());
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
  // readdir promises no order, so the smallest name is taken to keep the choice stable. If KVR.HLP
  // and Kvr.hlp both match "kvr.hlp", V sorts before v and KVR.HLP wins.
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
      // For "/KVR.HLP" the part before the slash is empty, which FindInDirectory refuses, so the
      // root is named outright.
      const std::string dir = slash == 0 ? std::string("/") : host.substr(0, slash);
      where.searched.push_back(dir);
      where.path = FindInDirectory(dir, host.substr(slash + 1));
      if (!where.path.empty()) return where;
    }
  }

  for (const std::string* dir : {&dirs.program, &dirs.installed, &dirs.buildTree, &dirs.current}) {
    if (dir->empty()) continue;
    // Keeps repeats out of the list only; the directory is searched either way.
    if (std::find(where.searched.begin(), where.searched.end(), *dir) == where.searched.end()) {
      where.searched.push_back(*dir);
    }
    where.path = FindInDirectory(*dir, where.fileName);
    if (!where.path.empty()) return where;
  }
  return where;
}

}  // namespace kvr::help
