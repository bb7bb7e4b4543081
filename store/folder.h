// The open folder and the directory-list state, with the folder lifecycle:
// create, open, close.
#pragma once
#include <cstdio>

#include "platform/types.h"

inline constexpr int kNameRoom = 128;  // folder name, directory: 127 characters
inline constexpr int kSpecRoom = 13;   // file spec, extensions: 12 characters

struct OpenFolderState {
  bool open = false;
  int handle = -1;          // descriptor under the stream; holds the folder's lock
  FILE* stream = nullptr;   // "rb+"; every access positions it first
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

// Opens an existing folder file and loads its index. Any folder open before must
// have been closed by the caller. A folder another program holds, a missing file
// and a damaged file are reported; the folder then stays closed.
bool OpenFolder(const char* name);

// Closes the open folder, if any.
void CloseFolder();
