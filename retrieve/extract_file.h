// The file work of Extract, without a window: the names, the creation of the
// target, the two copies and the launch. The EXTRACT dialog and `kvr extract`
// both go through here.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "documents/document_reader.h"
#include "platform/types.h"
#include "store/folder_format.h"

using kvr::format::kReferenceRoom;  // an external reference: 1023 characters

struct DocumentRecord;

inline constexpr int kDisplayNameRoom = 13;  // NAME.EXT, 12 characters

// The stored name back in NAME.EXT form. Separators (\ / :), control
// characters and a leading ".." become '_', so the name stays inside whatever
// directory it is put in and names an ordinary file.
void BuildDisplayName(const char* storedName, char out[kDisplayNameRoom]);

// False for a display name without a letter or a digit ("." from a stored
// name of blanks, "_._" from control characters): no file of the document's
// own is named by it, and the default target is refused with
// "?Stored name cannot be used - ID %i".
bool DisplayNameUsable(const char* displayName);

// directory, a backslash and the display name (no second backslash after a
// directory that ends in one). False when it does not fit room.
bool ProposeTargetName(const char* directory, const char* displayName, char* out, size_t room);

// What a reader makes of the stored document's content (None for a document
// on an external volume, or one no reader recognises).
kvr::documents::DocumentKind StoredDocumentKind(FILE* folderStream, const DocumentRecord& record);

// The display name with the extension of the content's format in place of
// its own, where the two differ (MINUTES.DOC of a .docx: MINUTES.DOCX,
// minutes.doc: minutes.docx); as it is for None.
std::string NameForContent(const char* displayName, kvr::documents::DocumentKind kind);

// ProposeTargetName, and where a file has that name, the first of
// NAME(2).EXT, NAME(3).EXT... that no file has (case aside, as DOS names
// go). False when none fits room.
bool ProposeFreeTargetName(const char* directory, const char* displayName, char* out, size_t room);

// Opens the target file to be: an unnamed file in the target's directory,
// which gets the target's name only once the copy is whole (never over an
// existing file). On failure shows "?Open Failed, File already exits - %s",
// "?Open Failed, Too Many open files" or "?Open Failed for file - %s" (also
// for a name that ends in a separator) and returns -1; else the descriptor.
int CreateTargetFile(const char* target);

// Closes a target that will not be completed; nothing is left behind.
void DiscardTarget(int fd, const char* target);

// Streams the stored document's recorded size from its body offset into the
// target (taking over fd, which is closed either way), then names the file
// target. A failed write, flush or close shows "?Write failed for file - %s";
// a folder that ends before the document does shows "?Read failed for folder
// - %s"; a file that took the name meanwhile, "?Open Failed, File already
// exits - %s". In every such case nothing is left under the name and false is
// returned. The folder stream is set to the end of the file after.
bool CopyStoredDocument(FILE* folderStream, const DocumentRecord& record, int fd, const char* target);

// The external reference as Extract reads it: up to its NUL, the end of the
// file, or 1023 characters.
void ReadReferenceForExtract(FILE* folderStream, const DocumentRecord& record, char* out, size_t room);

// The drive letter as typed, ':', the reference after its first colon and the
// display name. False when it does not fit room.
bool BuildExternalPath(char drive, const char* reference, const char* displayName, char* out, size_t room);

// Streams the external file into the target (taking over fd) and names it as
// CopyStoredDocument does. When the file cannot be opened shows "Failed to
// open EXTERNAL file - %s"; a failed read or write shows "?Write failed for
// file - %s"; either way nothing is left under the name and false is returned.
bool CopyExternalFile(const char* externalPath, int fd, const char* target);

// The command line that launches target: the program of the profile's
// [Extensions] entry for the text after the first '.' of the target (up to a
// space), a space and the target. False when there is no dot or no entry.
bool BuildLaunchCommand(const char* target, char* out, size_t room);

// Launches target with WinExec when there is a program for it; the result is
// not checked.
void LaunchApplication(const char* target);
