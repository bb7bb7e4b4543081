// Where a help file named by the program is found on the host.
//
// A bare name ("kvr_strt.hlp") is looked for in the program's directory, the
// install's help directory (share/kavrel/help beside the program's bin/), the
// source tree's help directory (only for a program run from its build tree, so
// a build runs without an install) and the current directory, in that order. A name with a
// directory (the main help, formed as the program's directory + "KVR.HLP" in DOS
// form) is taken as it is, and when nothing is there its file name goes through
// the same search. In every directory the exact name wins; otherwise a name that
// differs only in the case of ASCII letters is taken (the first in byte order),
// since the program spells its help files in capitals and lower case alike.
#pragma once
#include <string>
#include <vector>

namespace kvr::help {

struct HelpSearchDirs {
  std::string program;    // the directory of the running program
  std::string installed;  // share/kavrel/help of the install the program is in
  std::string buildTree;  // resources/help of the source tree, for a program in its build tree
  std::string current;    // the current directory at the time of the request
};

// The directories in force now. An empty entry is skipped by the search.
HelpSearchDirs CurrentSearchDirs();

// The directories for a program in programDir, built in buildDir from a source
// tree whose help is in sourceHelpDir, asked from currentDir.
HelpSearchDirs SearchDirsFor(const std::string& programDir, const std::string& buildDir,
                             const std::string& sourceHelpDir, const std::string& currentDir);

struct HelpLocation {
  std::string path;                   // host path of the file found; empty when none
  std::string fileName;               // the bare name searched for, UTF-8
  std::vector<std::string> searched;  // host places looked in, in order
};

// requested is the program's text (Windows-1252): a bare name, a DOS path or a
// host path.
HelpLocation LocateHelpFile(const char* requested, const HelpSearchDirs& dirs);

// The entry of dir whose name equals name, exactly or else without regard to
// the case of ASCII letters; empty when there is none.
std::string FindInDirectory(const std::string& dir, const std::string& name);

}  // namespace kvr::help
