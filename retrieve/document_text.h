// The text of a stored PDF, .docx, .odt, RTF or MIME mail, which Find and View
// use in place of its stored bytes (compressed or encoded, they hold no
// readable text). Extracting is slow, so the text is kept in a cache under
// $XDG_CACHE_HOME/kavrel (else ~/.cache/kavrel): one file per document, named
// by the folder file's device and inode and the body's offset and size, with
// a check sum of the body's first and last bytes to tell a stale entry. It is
// written atomically, rebuilt whenever it is missing or stale, never needed
// for a correct answer, and may be removed at any time. The folder file is
// only ever read.
#pragma once
#include <cstdio>
#include <string>

struct DocumentRecord;

namespace kvr::retrieve {

// The document's text, from the cache or extracted (and then kept). False
// when it has none: any other kind of document, one whose reader fails, one
// without text, or one that cannot be read; the caller then works on the
// stored bytes as ever. Leaves the folder stream anywhere.
bool StoredDocumentText(FILE* folderStream, const DocumentRecord& record, std::string* text);

// The same from the cache alone: false when no text of the document is kept
// (none is extracted then), or when the kept entry says it has none.
bool KeptDocumentText(FILE* folderStream, const DocumentRecord& record, std::string* text);

// Where the cache lives; empty when neither $XDG_CACHE_HOME nor $HOME is set.
std::string TextCacheDirectory();

// Removes the cache and everything in it. False, with the reason in host
// text, when part of it could not be removed.
bool ClearTextCache(std::string* error);

}  // namespace kvr::retrieve
