// Files that no name shows until they are whole. A copy or a print job is
// built in an unnamed file in the directory of its target (O_TMPFILE) and
// only given the target's name once every byte is written and on the disk,
// so that an interrupted job, a full disk or a kill leaves nothing behind
// under a name the user chose. Where the file system has no unnamed files
// the job is built under a hidden scratch name instead, which Ctrl+C, SIGTERM
// and SIGHUP remove before the program ends (a SIGKILL cannot be caught).
#pragma once
#include <string>

namespace kvr::io {

// Opens an unnamed file for reading and writing in hostDirectory, with the
// permissions a new file would get. -1 with errno on failure.
int OpenUnnamed(const std::string& hostDirectory);

// Gives the file the name hostTarget, only if no file has that name: false
// with errno EEXIST when one has (nothing is replaced), or another errno. The
// caller has put the file's bytes on the disk first (kvr::io::FlushToDisk),
// so that no crash can leave the name over part of them; the name is put on
// the disk here. The descriptor stays open either way.
bool LinkUnnamed(int fd, const std::string& hostTarget);

// The same, replacing a file of that name in one rename. A file without
// O_TMPFILE support needs no more; an unnamed one is first linked under a
// hidden name in the same directory, which a SIGKILL between the two calls
// would leave behind.
bool LinkUnnamedReplacing(int fd, const std::string& hostTarget);

// Closes the file; one that was never linked leaves nothing behind.
void CloseUnnamed(int fd);

// The name through which another program can open the unnamed file for
// reading, as long as fd is open ("/proc/self/fd/N", or the scratch name).
std::string UnnamedPath(int fd);

}  // namespace kvr::io

namespace kvr::io_faults {
// Makes OpenUnnamed act as on a file system without O_TMPFILE, on or off.
void UseScratchNames(bool on);
}  // namespace kvr::io_faults
