// Where the running program and the files installed with it lie on the host.
//
// An install is a prefix holding bin/ (the programs), libexec/kavrel/ (the
// programs and the module they run) and share/kavrel/ (their data: the help files). The data directory is found from the program's own
// path rather than from a prefix fixed at build time, so an install that is
// moved, or unpacked under another root, still finds its files.
#pragma once
#include <string>

namespace kvr::host {

// The host path of the running program's file, symbolic links resolved; empty
// when the system does not say.
std::string ProgramPath();

// The directory of ProgramPath(); empty when that is unknown.
std::string ProgramDirectory();

// The data directory of the install that holds a program directory:
// "/usr/bin" gives "/usr/share/kavrel", "/bin" gives "/share/kavrel". Empty
// when programDir is empty or not absolute.
std::string DataDirectoryFor(const std::string& programDir);

// The directory of the install's helper programs and private modules, which
// nobody runs or links by hand: "/usr/bin" gives "/usr/libexec/kavrel".
// Empty as DataDirectoryFor is.
std::string HelperDirectoryFor(const std::string& programDir);

// True when path is dir or lies under it.
bool PathIsWithin(const std::string& path, const std::string& dir);

// The starting profile a program in programDir comes with: win.ini in the
// data directory of its install when it is there, else, for a program inside
// the build tree buildDir, the source tree's copy sourceFile. Empty when
// neither is a file.
std::string StartingProfileFor(const std::string& programDir, const std::string& buildDir,
                               const std::string& sourceFile);

// The build tree the running program was built in, symbolic links resolved;
// empty when it is gone.
std::string BuildTreeDirectory();

// StartingProfileFor the running program and the tree it was built from.
std::string StartingProfilePath();

}  // namespace kvr::host
