// The text of a stored PDF, .docx, .odt, RTF or MIME mail, which Find and View
// use in place of its stored bytes (compressed or encoded, they hold no
// readable text). Extracting is slow, so the text is kept in a cache under
// $XDG_CACHE_HOME/kavrel (else ~/.cache/kavrel): one file per document, named
// by the folder file's device and inode and the body's offset and size. An
// entry holds a check sum of the whole body and one of its text, and the
// folder file's size, times and birth as they were: while the folder stands
// so the entry is believed, otherwise only when the body's check sum still
// matches. Only a read the reader finished is kept; entries are written
// atomically, pruned to a size (profile key TextCacheMB in [KVR], 1024 by
// default), never needed for a correct answer, and may be removed at any
// time. The folder file is only ever read.
#pragma once
#include <cstdio>
#include <functional>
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

// Told of each document whose reader was stopped at a limit (its text is then
// missing or cut short, and it is read again next time): the record and why,
// as kvr prints it ("time limit", "memory limit", "reader failed").
using UnreadReport = std::function<void(const DocumentRecord& record, const char* reason)>;
void ReportUnreadDocuments(UnreadReport report);

// A cache entry's bytes as they are kept (of no folder), and back: a whole
// entry whose text matches its check sum. For the fuzz target, which gives
// ParseTextCacheEntry any bytes, as a damaged or planted entry would be.
std::string EncodeTextCacheEntry(const std::string& text, bool hasText);
bool ParseTextCacheEntry(const unsigned char* bytes, size_t size, std::string* text, bool* hasText);

// Where the cache lives; empty when neither $XDG_CACHE_HOME nor $HOME is set.
std::string TextCacheDirectory();

// Removes the cache and everything in it. False, with the reason in host
// text, when part of it could not be removed.
bool ClearTextCache(std::string* error);

}  // namespace kvr::retrieve
