// The open folder's index in memory: one movable block per document, linked by
// handle, in the order of the file.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "store/folder_format.h"

struct DocumentRecord {
  HGLOBAL next;
  HGLOBAL previous;
  WORD documentId;
  DWORD entryOffset;  // the flags word is rewritten at entryOffset + 105
  DWORD bodyOffset;
  char to[kvr::format::kToWidth + 1];
  char from[kvr::format::kFromWidth + 1];
  char subject[kvr::format::kSubjectWidth + 1];
  short year;  // minus 1900
  short month;
  short day;
  char storedName[kvr::format::kStoredNameWidth + 1];
  LONG size;
  WORD flags;
};

struct DocumentList {
  HGLOBAL first = 0;
  HGLOBAL last = 0;
  WORD count = 0;
};
extern DocumentList g_documentList;

// Builds the list from the open folder stream. Failures are reported inside.
void LoadIndex();
// The same from blocks read by someone else (the open's check), in chain
// order: BeginIndexLoad, then each block, then EndIndexLoad. A failure is
// reported once; the blocks after it are passed over.
void BeginIndexLoad();
void LoadIndexBlock(long blockOffset, const uint8_t* block);
void EndIndexLoad();
// Frees every record; the list is empty afterwards.
void FreeIndex();
// Links a record at the tail; the caller raises the count. False when a block
// on the way cannot be locked and the record was not linked.
bool AppendRecord(HGLOBAL record);

// Handle of the record at a 1-based position, 0 when there is none. A record
// that cannot be locked on the way ends the walk with lockFailed set.
HGLOBAL FindRecordAt(long position, bool* lockFailed = nullptr);
