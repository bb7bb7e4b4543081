// The DOS view of the host file system.
//
// Drive letters map to host directories: C: is the host root unless the profile
// section "Drives" maps it; further letters name other directories (A=/media/ann/DISK).
// Application code works on DOS names (Windows-1252); every call here turns them
// into host paths. A name that starts with '/' is taken as a host path as it stands,
// so a path the user typed or passed from the host works everywhere.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace kvr::dos {

// Host directory of a drive letter ('A'..'Z'), empty when the letter is unmapped.
std::string DriveDirectory(char drive);

// The host path for a DOS name; relative names are taken from the current directory.
// DOS names have no case: each component names the entry spelled so, else the one
// entry that differs from it only in case; where none does it stays as typed.
// Empty when the name's drive is not mapped, or (errno ENOTUNIQ) when several
// entries differ from a component only in case and none is spelled as typed.
std::string ToHost(const char* dosName);

// The DOS form of a host path under the drive whose directory holds it most closely.
// Relative host paths are made absolute first. Empty when no drive holds it.
std::string FromHost(const std::string& hostPath);

// True when the name begins with a drive letter and a colon ("C:", "a:\\x").
bool HasDriveLetter(const char* name);
// True for a drive letter, A to Z in either case.
bool IsDriveLetter(char c);

// True when a host name (a component or a whole path) reads back unchanged from
// the program's character set: every character has a Windows-1252 form and none
// is a backslash, which a DOS name would take as a separator, and no component
// ends in a dot, which a DOS name drops.
bool HostNameCarried(std::string_view hostName);

// True when two host names are one DOS name: they differ at most in the case
// of their letters, in Windows-1252.
bool SameDosName(std::string_view a, std::string_view b);

// True when the file a name inside the program stands for lies under a mapped
// drive (a host path as it stands, or a relative name from a current directory
// outside every drive, may lie elsewhere).
bool HeldByDrive(const char* dosName);

// Why a name from outside was not taken.
enum class Refusal { None, CannotCarry, NoDrive, TooLong, Ambiguous };

struct OutsideName {
  Refusal refusal = Refusal::None;
  std::string dos;      // Windows-1252, when taken
  std::string message;  // host text (UTF-8) naming the path, when refused
};

// Takes a name from outside the program (the command line, a drop, a host file
// picked in a dialog) into DOS form; every such name goes through here.
// "C:..." is a DOS name and passes as it is; anything else is a host path:
// an absolute one becomes the DOS form under the drive that holds it, a relative
// one stays relative (the current directory must lie on a drive). Refused, with
// nothing converted: a name the character set cannot carry or that holds a
// backslash ("?Name cannot be used - PATH"), a host path that no drive holds
// ("?No drive holds - PATH"), a DOS form of room bytes or more with its NUL
// ("?Path too long - PATH").
OutsideName TakeOutsideName(const std::string& outside, size_t room);

// The same for a file to be added (a drop, `kvr add`): a host path whose
// names hold characters the code page lacks is taken too, under a stand-in
// DOS name with '_' for each of them, through which the DOS view opens,
// stats and deletes that host file for the rest of the process. Refused as
// "?Name is ambiguous - PATH" when the stand-in names another file already
// (one really so called, or another host file taken under it).
OutsideName TakeOutsideSourceName(const std::string& outside, size_t room);
// A DOS name as the screen shows it (host text, UTF-8): a stand-in with the
// host's own characters, any other as it is.
std::string ShownName(const char* dosName);
bool IsStandIn(const char* dosName);

// The report for a name that several entries match only in case.
inline constexpr const char* kAmbiguousName = "?Name is ambiguous - %s";

enum class CreateError { None, Exists, TooManyOpenFiles, Ambiguous, Other };
// Creates the file for reading and writing, failing if it exists (spelled as
// typed or in another case). Returns the
// descriptor, or -1 with the kind of error.
int CreateExclusive(const char* dosName, CreateError* error);
// Extract's target, built where no name shows it (platform/unnamed_file.h): an
// unnamed file in the directory dosName points into, failing as
// CreateExclusive does (Exists when a file has the name now). A name that ends
// in a separator names a directory, not a file, and is refused (Other).
int CreateUnnamedFor(const char* dosName, CreateError* error);
// Gives the finished file the name dosName, never over another file: Exists
// when one has taken the name meanwhile. The descriptor stays open.
bool NameCreated(int fd, const char* dosName, CreateError* error);
// Why an open failed. Only regular files are opened: a FIFO, a device or a
// directory is refused at once, without blocking and without reading.
enum class OpenError { None, NotRegular, Ambiguous, Other };
// Opens a file with open(2) flags; -1 on failure.
int OpenHandle(const char* dosName, int flags, OpenError* error = nullptr);
// A buffered stream over the named file, fopen modes ("rb", "rb+", "wb", ...).
FILE* OpenStream(const char* dosName, const char* mode, OpenError* error = nullptr);

// Length of the file in bytes; -1 when it cannot be read.
long FileLength(const char* dosName);
// Last-modified time of the file in local time; false when it cannot be read.
bool FileTime(const char* dosName, std::tm* local);
// 0 on success, -1 on failure.
int Delete(const char* dosName);

// Current directory in DOS form ("C:\home\ann"); false when it does not fit.
bool GetCurrentDirectory(char* out, size_t room);
// 0 on success.
int SetCurrentDirectory(const char* dosName);
// Letter of the drive holding the current directory.
char CurrentDrive();

// Volume label of a drive, as a directory search reports it: up to 11 characters,
// a '.' after the eighth when longer than 8. From the profile section "Labels",
// else the file system mounted at the drive's directory. False when there is none.
bool GetVolumeLabel(char drive, char* out, size_t room);

}  // namespace kvr::dos

// Steps back one character in a Windows-1252 string (single-byte: one byte).
LPSTR AnsiPrev(LPCSTR start, LPCSTR current);
