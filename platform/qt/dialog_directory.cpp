// Directory lists in a dialog: the files of a directory that match a DOS
// pattern, its subdirectories as [name] and the drives as [-x-], with the
// directory's full DOS path in a static control.
#include <algorithm>
#include <map>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "platform/qt/window_system.h"
#include "platform/text_codec.h"

namespace kvr::qt {
namespace {

unsigned char Fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<unsigned char>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<unsigned char>(u - 32);
  return u;
}

// One part (name or extension) against its pattern: '?' stands for one
// character or none at the end, '*' for the rest of the part.
bool PartMatches(const std::string& pattern, const std::string& part) {
  size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < part.size()) ++j;
      continue;
    }
    if (j >= part.size() || Fold(p) != Fold(part[j])) return false;
    ++j;
  }
  return j == part.size();
}

void SplitAtLastDot(const std::string& s, std::string* base, std::string* ext) {
  const size_t dot = s.rfind('.');
  if (dot == std::string::npos) {
    *base = s;
    ext->clear();
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  std::string pb, pe, nb, ne;
  SplitAtLastDot(pattern, &pb, &pe);
  SplitAtLastDot(name, &nb, &ne);
  return PartMatches(pb, nb) && PartMatches(pe, ne);
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool IsRoot(const std::string& dosDirectory) {
  return dosDirectory.size() >= 2 && dosDirectory.compare(dosDirectory.size() - 2, 2, ":\\") == 0;
}

// The directory part of a spec as the DOS services take it: no trailing
// backslash, except for a root.
std::string DirectoryArgument(std::string dir) {
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

}  // namespace

int FillDirectoryList(HWND listBox, const std::string& pattern, UINT fileTypes) {
  char cwd[260];
  if (!kvr::dos::GetCurrentDirectory(cwd, sizeof cwd)) return static_cast<int>(LB_ERR);
  const std::string host = kvr::dos::ToHost(cwd);
  if (host.empty()) return static_cast<int>(LB_ERR);

  const bool exclusive = fileTypes & DDL_EXCLUSIVE;
  std::vector<std::string> files;
  std::map<std::string, std::string> shownAs;  // a stand-in file name: the host's own
  std::vector<std::string> directories;
  int hidden = 0;  // names that would be listed but cannot be carried
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
    const std::string hostName = entry.path().filename().string();
    // A name the program's code page cannot carry cannot be opened by it.
    const bool carried = kvr::dos::HostNameCarried(hostName);
    const std::string ansi = kvr::text::Utf8ToAnsi(hostName);
    if (!ansi.empty() && ansi[0] == '.' && !(fileTypes & DDL_HIDDEN)) continue;
    std::error_code statError;
    if (entry.is_directory(statError)) {
      if (!(fileTypes & DDL_DIRECTORY)) continue;
      if (carried) directories.push_back("[" + ansi + "]");
      else ++hidden;
    } else if (entry.is_regular_file(statError)) {
      if (carried) {
        if (!exclusive && NameMatches(pattern, ansi)) files.push_back(ansi);
        continue;
      }
      // The Add dialog's list: a file named in another script, under the
      // stand-in it is filed by, when that names it alone.
      const std::string standIn = kvr::text::Utf8ToAnsiStandIn(hostName);
      if (exclusive || !NameMatches(pattern, standIn)) continue;
      if ((fileTypes & DDL_ANYNAME) &&
          kvr::dos::TakeOutsideSourceName(host + "/" + hostName, 128).refusal == kvr::dos::Refusal::None) {
        files.push_back(standIn);
        shownAs[standIn] = hostName;
      } else {
        ++hidden;
      }
    }
  }
  if ((fileTypes & DDL_DIRECTORY) && !IsRoot(cwd)) directories.push_back("[..]");
  std::sort(files.begin(), files.end());
  std::sort(directories.begin(), directories.end());
  std::vector<std::string> drives;
  if (fileTypes & DDL_DRIVES) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (kvr::dos::DriveDirectory(letter).empty()) continue;
      drives.push_back(std::string("[-") + static_cast<char>(std::tolower(letter)) + "-]");
    }
  }
  LRESULT last = LB_ERR;
  for (const auto* group : {&files, &directories, &drives}) {
    for (const auto& item : *group) {
      const auto shown = group == &files ? shownAs.find(item) : shownAs.end();
      const LRESULT at = shown != shownAs.end()
                             ? SendMessage(listBox, LB_ADDSTRINGUTF8, 0, reinterpret_cast<LPARAM>(shown->second.c_str()))
                             : SendMessage(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      if (at < 0) return static_cast<int>(at);
      last = at;
    }
  }
  if (hidden > 0) {
    // The last line, unsorted, says what the list leaves out; it names no file.
    const std::string note = "<" + std::to_string(hidden) + (hidden == 1 ? " name" : " names") + " cannot be shown>";
    const LRESULT at = SendMessage(listBox, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(note.c_str()));
    if (at < 0) return static_cast<int>(at);
  }
  return static_cast<int>(last);
}

}  // namespace kvr::qt

using namespace kvr::qt;

int DlgDirList(HWND dialog, LPSTR pathSpec, int listBoxId, int staticPathId, UINT fileTypes) {
  const std::string spec = pathSpec && *pathSpec ? pathSpec : "*.*";
  // A host path ("/home/ann/*.KVR") has its directory up to the last '/'.
  const size_t cut = spec.find_last_of(spec[0] == '/' ? "\\:/" : "\\:");
  std::string directory = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  if (pattern.empty()) pattern = "*.*";
  if (!HasWildcard(pattern)) {
    // A directory named without a pattern lists that directory.
    const std::string named = directory + pattern;
    const std::string host = kvr::dos::ToHost(named.c_str());
    std::error_code error;
    if (!host.empty() && std::filesystem::is_directory(host, error)) {
      directory = named + "\\";
      pattern = "*.*";
    }
  }
  if (!directory.empty()) {
    const std::string argument = DirectoryArgument(directory);
    if (kvr::dos::SetCurrentDirectory(argument.c_str()) != 0) return 0;
  }
  if (listBoxId != 0) {
    if (HWND list = GetDlgItem(dialog, listBoxId)) {
      SendMessage(list, LB_RESETCONTENT, 0, 0);
      FillDirectoryList(list, pattern, fileTypes);
    }
  }
  if (staticPathId != 0) {
    char cwd[260];
    if (kvr::dos::GetCurrentDirectory(cwd, sizeof cwd)) SetDlgItemText(dialog, staticPathId, cwd);
  }
  // The spec is left holding its pattern; never longer than what was there.
  if (pathSpec) {
    const size_t room = std::strlen(pathSpec);
    if (pattern.size() <= room)
      std::memmove(pathSpec, pattern.c_str(), pattern.size() + 1);
    else
      pathSpec[0] = '\0';
  }
  return 1;
}

BOOL DlgDirSelectEx(HWND dialog, LPSTR out, int room, int listBoxId) {
  if (!out || room <= 0) return FALSE;
  // Nothing selected (or no list) gives an empty text, never what was there.
  out[0] = '\0';
  HWND list = GetDlgItem(dialog, listBoxId);
  if (!list) return FALSE;
  const LRESULT selected = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (selected < 0) return FALSE;
  const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length < 0) return FALSE;
  std::string item(static_cast<size_t>(length) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(item.data()));
  item.resize(static_cast<size_t>(length));

  std::string result;
  BOOL isDirectory = FALSE;
  // The note of names that cannot be shown selects nothing.
  if (!item.empty() && item.front() == '<') return FALSE;
  if (item.size() == 5 && item.compare(0, 2, "[-") == 0 && item.compare(3, 2, "-]") == 0) {
    result = std::string(1, item[2]) + ":";
    isDirectory = TRUE;
  } else if (item.size() >= 2 && item.front() == '[' && item.back() == ']') {
    result = item.substr(1, item.size() - 2) + "\\";
    isDirectory = TRUE;
  } else {
    result = item;
  }
  if (result.size() + 1 > static_cast<size_t>(room)) {
    out[0] = '\0';
    return FALSE;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return isDirectory;
}

BOOL DlgDirSelect(HWND dialog, LPSTR out, int listBoxId) { return DlgDirSelectEx(dialog, out, 128, listBoxId); }
