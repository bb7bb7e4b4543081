/*
 * Marks a document deleted in both the in-memory list record and the flags word of its slot in the
 * folder file. A 1-based position leads to the record by walking the list, and the offset kept in
 * that record locates the slot on disk. The list must therefore be loaded from the open folder
 * first.
 */
#include "store/delete_document.h"

#include <cctype>
#include <climits>

#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store/folder_format.h"

long ParseDocumentNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  // For "-12" the sign is consumed here and the result is -12, which MarkDocumentDeleted turns
  // away as below 1.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Past any Document ID anyway; saturate rather than overflow.
    if (value < LONG_MAX / 10) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

int MarkDocumentDeleted(long n, bool* written) {
  if (written) *written = false;
  if (n < 1 || n > g_documentList.count) return kDeleteNotFound;
  bool lockFailed = false;
  const HGLOBAL handle = FindRecordAt(n, &lockFailed);
  // Answers done although nothing was marked, since a record that cannot be locked does not prove
  // the number missing; written stays false.
  if (lockFailed) {
    CrashReport("?GlobalLock Failed; Delete.", 1);
    return kDeleteDone;
  }
  if (handle == 0) return kDeleteNotFound;
  // Taken before the flags change, so when it is not held the record stays as it was.
  FolderWrite writing;
  if (!writing.held()) return kDeleteDone;
  auto* record = static_cast<DocumentRecord*>(GlobalLock(handle));
  if (record == nullptr) {
    CrashReport("?GlobalLock Failed; Delete.", 1);
    return kDeleteDone;
  }
  record->flags |= kvr::format::kDeletedFlag;
  FILE* stream = g_folder.stream;
  if (stream == nullptr ||
      std::fseek(stream, static_cast<long>(record->entryOffset) + kvr::format::kFlagsAt, SEEK_SET) != 0) {
    writing.Release();
    CrashReport("?Delete;Seek Failed.", 1);
    GlobalUnlock(handle);
    return kDeleteDone;
  }
  // The whole flags word, so an external reference (2) becomes 3.
  uint8_t word[2];
  kvr::format::PutWord(word, record->flags);
  const bool flagged = kvr::io::WriteAll(stream, word, sizeof word) && kvr::io::FlushDataToDisk(stream);
  // Readers may read again before a message waits for the user.
  writing.Release();
  if (!flagged) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?Delete;Write Failed %d.", 32);
    CrashReport(1);
  } else if (written) {
    *written = true;
  }
  GlobalUnlock(handle);
  return kDeleteDone;
}
