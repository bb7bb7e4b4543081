#include "store/document_list.h"

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/user.h"
#include "store/folder.h"
#include "store/folder_io.h"
#include "store/store_host.h"

DocumentList g_documentList;

namespace {

using namespace kvr::format;
using kvr::store::ReadAt;
using kvr::store::ReadWholeAt;

void FillRecord(DocumentRecord* r, const IndexEntry& e, long slotOffset) {
  r->documentId = e.documentId;
  r->entryOffset = static_cast<DWORD>(slotOffset);
  r->bodyOffset = static_cast<DWORD>(e.bodyOffset);
  std::memcpy(r->to, e.to, sizeof r->to);
  std::memcpy(r->from, e.from, sizeof r->from);
  std::memcpy(r->subject, e.subject, sizeof r->subject);
  r->year = e.year;
  r->month = e.month;
  r->day = e.day;
  std::memcpy(r->storedName, e.storedName, sizeof r->storedName);
  r->size = e.size;
  r->flags = e.flags;
}

}  // namespace

namespace {

// Links a record whose block the caller holds locked. False when the record
// that was last cannot be locked, so the chain cannot be extended.
bool LinkAtTail(HGLOBAL handle, DocumentRecord* added) {
  if (g_documentList.first == 0) {
    g_documentList.first = g_documentList.last = handle;
    added->next = added->previous = 0;
    return true;
  }
  auto* tail = static_cast<DocumentRecord*>(GlobalLock(g_documentList.last));
  if (tail == nullptr) return false;
  tail->next = handle;
  GlobalUnlock(g_documentList.last);
  added->previous = g_documentList.last;
  added->next = 0;
  g_documentList.last = handle;
  return true;
}

}  // namespace

bool AppendRecord(HGLOBAL record) {
  auto* added = static_cast<DocumentRecord*>(GlobalLock(record));
  if (added == nullptr) return false;
  const bool linked = LinkAtTail(record, added);
  GlobalUnlock(record);
  return linked;
}

namespace {

void ReportAllocFailed() {
  MessageBox(StoreMainWindow(), "?Global Allocate Failed", nullptr, MB_OK | MB_ICONQUESTION);
}

}  // namespace

void LoadIndex() {
  g_documentList = DocumentList{};
  FILE* stream = g_folder.stream;
  if (stream == nullptr) return;

  uint8_t header[kHeaderSize];
  if (!ReadAt(stream, 0, header, sizeof header)) return;
  const FolderHeader h = DecodeHeader(header);

  // OpenFolder checked the chain before this walk, so it ends and every block
  // is whole. A block is read in one piece; its slots are decoded from memory,
  // and the records of its used slots are made at once.
  std::vector<uint8_t> block(static_cast<size_t>(kBlockLinkSize + h.slotsPerBlock * kSlotSize));
  std::vector<HGLOBAL> handles(static_cast<size_t>(h.slotsPerBlock));
  long blockOffset = h.firstBlockOffset;
  while (blockOffset != 0) {
    if (!ReadWholeAt(stream, blockOffset, block.data(), block.size())) break;
    const uint8_t* slots = block.data() + kBlockLinkSize;
    UINT used = 0;
    while (used < static_cast<UINT>(h.slotsPerBlock) && GetWord(slots + used * kSlotSize + kIdAt) != 0) ++used;
    // Not zeroed: every field is filled below.
    const UINT made = GlobalAllocMany(GMEM_MOVEABLE, sizeof(DocumentRecord), used, handles.data());
    for (UINT k = 0; k < made; ++k) {
      const HGLOBAL handle = handles[k];
      auto* record = static_cast<DocumentRecord*>(GlobalLock(handle));
      // A block that cannot be locked is given back and loading stops as on a
      // failed allocation: the list never holds a record it could not fill.
      if (record == nullptr || !LinkAtTail(handle, record)) {
        if (record) GlobalUnlock(handle);
        for (UINT j = k; j < made; ++j) GlobalFree(handles[j]);
        ReportAllocFailed();
        return;
      }
      ++g_documentList.count;
      FillRecord(record, DecodeEntry(slots + k * kSlotSize), blockOffset + kBlockLinkSize + static_cast<long>(k) * kSlotSize);
      GlobalUnlock(handle);
    }
    if (made < used) {
      ReportAllocFailed();
      return;
    }
    blockOffset = GetLong(block.data());
  }
  SetScrollRange(StoreMainWindow(), SB_VERT, 0, g_documentList.count, TRUE);
}

void FreeIndex() {
  HGLOBAL handle = g_documentList.first;
  while (handle != 0) {
    HGLOBAL next = 0;
    if (const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle))) {
      next = record->next;
      GlobalUnlock(handle);
    }
    GlobalFree(handle);
    handle = next;
  }
  g_documentList = DocumentList{};
}

HGLOBAL FindRecordAt(long position, bool* lockFailed) {
  if (lockFailed) *lockFailed = false;
  if (position < 1) return 0;
  HGLOBAL handle = g_documentList.first;
  for (long n = 1; handle != 0 && n < position; ++n) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle));
    if (record == nullptr) {
      if (lockFailed) *lockFailed = true;
      return 0;
    }
    const HGLOBAL next = record->next;
    GlobalUnlock(handle);
    handle = next;
  }
  return handle;
}
