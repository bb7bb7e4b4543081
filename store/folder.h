// The open folder and the directory-list state, with the folder lifecycle:
// create, open, close.
#pragma once
#include <cstdio>

#include "platform/types.h"

inline constexpr int kNameRoom = 128;  // folder name, directory: 127 characters
inline constexpr int kSpecRoom = 13;   // file spec, extensions: 12 characters

struct OpenFolderState {
  bool open = false;
  int handle = -1;          // descriptor under the stream; holds the folder's locks
  FILE* stream = nullptr;   // "rb+" ("rb" for a reader); every access positions it first
  bool writer = false;      // opened to be changed, holding the writer's lock
  char folderName[kNameRoom] = {};
  char directory[kNameRoom] = {};
};
extern OpenFolderState g_folder;

struct DirectoryListState {
  char currentDirectory[kNameRoom] = {};
  char fileSpec[kSpecRoom] = "*.DOC";
  char defaultExtension[kSpecRoom] = ".DOC";
  char folderExtension[kSpecRoom] = ".KVR";
};
extern DirectoryListState g_dirList;

// The file work of New Folder, from the name as typed: appends the folder
// extension when the name holds no '.', creates the file exclusively, writes the
// header and the first empty block, flushes them to disk and loads the (empty)
// index. On success the folder is open and its name is in g_folder.folderName.
// Any folder open before is closed first. Failures are reported inside.
bool CreateFolderFile(const char* typedName);

// Opens an existing folder file for reading and writing, as its one writer
// (readers may read beside it), and loads its index. Any folder open before must have been closed by
// the caller. A missing file, one that is not a regular file, a folder another
// program holds ("?Folder is in use by another program - NAME") and a damaged
// file ("?Damaged folder file NAME: WHAT") are reported; the folder then stays
// closed and nothing is written. An add cut short after its entry is finished.
bool OpenFolder(const char* name);

// OpenFolder for a command that only reads: beside a writer (Kavrel showing
// the folder), waiting only while it writes; nothing is written, not even the
// finish of an add cut short.
bool OpenFolderForReading(const char* name);

// A command that only reads lets writers in while it works on bytes it has
// copied out of the folder (a document's reader running, which may take
// seconds): its shared lock is let go for the pause's life and taken again
// after, waiting as open does. The folder only grows and its filed bodies
// never change, so what it copied stays true. Nothing for a writer, whose
// own lock is its own. Pauses on several threads nest.
class FolderReadingPause {
 public:
  FolderReadingPause();
  ~FolderReadingPause();
  FolderReadingPause(const FolderReadingPause&) = delete;
  FolderReadingPause& operator=(const FolderReadingPause&) = delete;

 private:
  bool paused_ = false;
};

// Whether the open file fd is a folder file: the open folder, whatever name
// or link reaches it (by device and inode), or any file that begins with a
// folder's header. Nothing may be written over one, nor filed from one.
bool IsAFolderFile(int fd);

// Around every change to the open folder: readers are held off while it is
// written (waiting for those reading now). False (reported) when the folder is
// not open for writing or readers do not make way.
bool BeginFolderWrite();
void EndFolderWrite();

class FolderWrite {
 public:
  FolderWrite() : held_(BeginFolderWrite()) {}
  ~FolderWrite() { Release(); }
  // Readers may read again (before a message that waits for the user).
  void Release() {
    if (held_) EndFolderWrite();
    held_ = false;
  }
  FolderWrite(const FolderWrite&) = delete;
  FolderWrite& operator=(const FolderWrite&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The folder file for reading only, under a shared lock (so that no add is half
// done while it is read); reported as OpenFolder reports, nullptr then.
FILE* OpenFolderToRead(const char* name);

// A second descriptor on the open folder file, read only, with a file
// position of its own (for a thread that reads beside the others), or -1.
// Where closing it could let the folder's locks go (flock emulated by
// byte-range locks, on NFS and SMB) there is none.
int OpenFolderAgain();

// How long an open waits for a folder another program holds before it reports
// it in use: 0 (Kavrel, which holds its folder while it is open) or a script's
// patience (kvr). Milliseconds.
void SetFolderLockWait(int milliseconds);

// Closes the open folder, if any.
void CloseFolder();
