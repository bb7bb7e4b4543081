#include "store/add_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "store/document_list.h"
#include "store/folder_format.h"
#include "store/folder_io.h"

AddRequest g_addRequest;

namespace {

using namespace kvr::format;
using kvr::store::EndOfFile;
using kvr::store::ReadAt;
using kvr::store::ShowMessage;
using kvr::store::WriteAt;

constexpr const char* kDiskError = "?Disk Error";

void CrashWithPath(const char* step, const char* path) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, "%s%s", step, path);
  CrashReport(1);
}

struct FreeSlot {
  long lastBlock = 0;   // offset of the last block, whose first field is the link
  long slotOffset = 0;  // 0 when every slot of the last block is used
  bool readable = false;
};

// The free slot of the last block, without writing anything. Only the last
// block of the chain can have free slots.
FreeSlot LocateFreeSlot(FILE* stream, const FolderHeader& header) {
  FreeSlot found;
  uint8_t word[4];
  long block = header.firstBlockOffset;
  for (;;) {
    if (!ReadAt(stream, block, word, 4)) return found;
    const long next = GetLong(word);
    if (next == 0) break;
    block = next;
  }
  found.lastBlock = block;
  for (int k = 0; k < header.slotsPerBlock; ++k) {
    const long slot = block + kBlockLinkSize + k * kSlotSize;
    if (!ReadAt(stream, slot, word, 2)) return found;
    if (GetWord(word) == 0) {
      found.slotOffset = slot;
      break;
    }
  }
  found.readable = true;
  return found;
}

// Appends an empty block at the end of the file and links it from linkOffset.
// The block is on disk before the link that makes it part of the chain, so a
// crash leaves either no new block in the chain or an empty one. Returns the
// new block's offset, or -1 when a write failed; *linked tells whether the
// link may have been written.
long addindexblock(FILE* stream, long linkOffset, int slotsPerBlock, bool* linked) {
  *linked = false;
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    std::fputs("?addindexblock; seek failed.\n", stderr);
    std::exit(1);
  }
  const long blockOffset = std::ftell(stream);
  const std::vector<uint8_t> empty(static_cast<size_t>(kBlockLinkSize + slotsPerBlock * kSlotSize), 0);
  if (!kvr::io::WriteAll(stream, empty.data(), empty.size()) || !kvr::io::FlushToDisk(stream)) return -1;
  uint8_t link[4];
  PutLong(link, static_cast<int32_t>(blockOffset));
  *linked = true;
  if (!WriteAt(stream, linkOffset, link, sizeof link) || !kvr::io::FlushToDisk(stream)) return -1;
  return blockOffset;
}

// Copies the source's bytes and the end mark to the end of the file.
bool CopyBody(FILE* stream, FILE* source, const char* sourcePath, long* bodyOffset, long* size) {
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    CrashReport(kDiskError, 1);
    return false;
  }
  *bodyOffset = std::ftell(stream);
  *size = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
    if (got > 0) {
      // The source may have grown since its length was checked.
      if (*bodyOffset + *size + static_cast<long>(got) + 1 > kMaxFileSize) {
        ShowMessage("?Folder would grow past 2 GB - %s", g_folder.folderName);
        return false;
      }
      if (!kvr::io::WriteAll(stream, buffer.data(), got)) {
        CrashReport(kDiskError, 1);
        return false;
      }
      *size += static_cast<long>(got);
    }
    if (got < buffer.size()) break;
  }
  if (std::ferror(source)) {
    CrashWithPath("?Read failed for - ", sourcePath);
    return false;
  }
  if (!kvr::io::PutByte(stream, kEndMark)) {
    CrashReport(kDiskError, 1);
    return false;
  }
  return true;
}

// The reference text: label, ':', then the source's directory without its drive.
void BuildReference(const char* label, const char* sourcePath, char* out, size_t room) {
  if (!kvr::dos::HasDriveLetter(sourcePath)) {
    std::snprintf(out, room, "%s", label);
    return;
  }
  const char* directory = sourcePath + 2;
  const char* lastSlash = std::strrchr(directory, '\\');
  const int dirLen = lastSlash ? static_cast<int>(lastSlash - directory + 1) : 0;
  std::snprintf(out, room, "%s:%.*s", label, dirLen, directory);
}

bool WriteReference(FILE* stream, const char* reference, long* bodyOffset) {
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    CrashReport(kDiskError, 1);
    return false;
  }
  *bodyOffset = std::ftell(stream);
  // The text, its NUL and the end mark.
  std::vector<uint8_t> bytes(reference, reference + std::strlen(reference) + 1);
  bytes.push_back(kEndMark);
  if (!kvr::io::WriteAll(stream, bytes.data(), bytes.size())) {
    CrashReport(kDiskError, 1);
    return false;
  }
  return true;
}

// Writes the entry's bytes after its Document ID; the slot stays free (ID 0)
// until WriteDocumentId, so a crash in between leaves no half entry.
bool WriteIndexEntry(FILE* stream, long slotOffset, long bodyOffset, long size, WORD flags, const char* storedName) {
  IndexEntry entry;
  entry.bodyOffset = static_cast<int32_t>(bodyOffset);
  std::snprintf(entry.to, sizeof entry.to, "%s", g_addRequest.to);
  std::snprintf(entry.from, sizeof entry.from, "%s", g_addRequest.from);
  std::snprintf(entry.subject, sizeof entry.subject, "%s", g_addRequest.subject);
  entry.year = static_cast<uint8_t>(g_addRequest.year);
  entry.month = static_cast<uint8_t>(g_addRequest.month);
  entry.day = static_cast<uint8_t>(g_addRequest.day);
  std::memcpy(entry.storedName, storedName, sizeof entry.storedName);
  entry.size = static_cast<int32_t>(size);
  entry.flags = flags;
  uint8_t bytes[kEntrySize];
  EncodeEntry(entry, bytes);
  return WriteAt(stream, slotOffset + kBodyAt, bytes + kBodyAt, sizeof bytes - kBodyAt);
}

bool WriteWordAt(FILE* stream, long offset, WORD value) {
  uint8_t word[2];
  PutWord(word, value);
  return WriteAt(stream, offset, word, sizeof word);
}

// What an add has changed so far, to put back when it fails.
struct Undo {
  long length = 0;          // of the file before the add
  long linkOffset = 0;      // a new block's link, when written
  long slotOffset = 0;      // the slot, once its entry may have been written
  uint8_t slotBefore[kEntrySize] = {};
  bool counterWritten = false;  // the counter may have been raised
  WORD previousId = 0;
};

// Puts the folder back as it was before the add: the in-place words first,
// then the file's length. A crash part way still leaves a sound folder (a free
// slot, a counter one behind its last entry, an empty block at the end).
void PutBack(FILE* stream, const Undo& undo) {
  kvr::io::DiscardBuffered(stream);
  bool ok = true;
  if (undo.counterWritten) ok = WriteWordAt(stream, kLastIdAt, undo.previousId) && ok;
  if (undo.slotOffset) ok = WriteAt(stream, undo.slotOffset, undo.slotBefore, sizeof undo.slotBefore) && ok;
  if (undo.linkOffset) ok = WriteAt(stream, undo.linkOffset, "\0\0\0\0", 4) && ok;
  ok = kvr::io::FlushToDisk(stream) && ok;
  // Only once nothing in the chain points past it may the file be cut back.
  if (ok && ftruncate(fileno(stream), undo.length) == 0) fsync(fileno(stream));
  std::fseek(stream, 0, SEEK_END);
}

bool AppendNewRecord(long slotOffset, long bodyOffset, WORD documentId, long size, WORD flags,
                     const char* storedName) {
  const HGLOBAL handle = GlobalAlloc(GHND, sizeof(DocumentRecord));
  if (handle == 0) {
    MessageBox(g_shell.mainWindow, "AddDocument; Memory Allocation Failed.", nullptr, MB_OK | MB_ICONQUESTION);
    return false;
  }
  auto* record = static_cast<DocumentRecord*>(GlobalLock(handle));
  if (record == nullptr) {
    GlobalFree(handle);
    CrashReport("Failed to lock", 1);
    return false;
  }
  record->documentId = documentId;
  record->entryOffset = static_cast<DWORD>(slotOffset);
  record->bodyOffset = static_cast<DWORD>(bodyOffset);
  std::snprintf(record->to, sizeof record->to, "%s", g_addRequest.to);
  std::snprintf(record->from, sizeof record->from, "%s", g_addRequest.from);
  std::snprintf(record->subject, sizeof record->subject, "%s", g_addRequest.subject);
  record->year = g_addRequest.year;
  record->month = g_addRequest.month;
  record->day = g_addRequest.day;
  std::memcpy(record->storedName, storedName, sizeof record->storedName);
  record->size = static_cast<LONG>(size);
  record->flags = flags;
  GlobalUnlock(handle);
  if (!AppendRecord(handle)) {
    GlobalFree(handle);
    CrashReport("Failed to lock", 1);
    return false;
  }
  ++g_documentList.count;
  return true;
}

}  // namespace

bool BuildSourcePath(const AddRequest& request, char out[kSourcePathRoom]) {
  const size_t dirLen = std::strlen(request.sourceDirectory);
  const bool slash = dirLen > 0 && request.sourceDirectory[dirLen - 1] != '\\';
  const int n = std::snprintf(out, kSourcePathRoom, "%s%s%s", request.sourceDirectory, slash ? "\\" : "",
                              request.fileName);
  return n >= 0 && n < kSourcePathRoom;
}

int AddDocument() {
  if (!g_folder.open) {
    MessageBox(g_shell.mainWindow, "?No folder open.", nullptr, MB_OK | MB_ICONQUESTION);
    return -1;
  }
  char source[kSourcePathRoom];
  if (!BuildSourcePath(g_addRequest, source)) {
    ShowMessage("?Path too long - %s", g_addRequest.fileName);
    return -1;
  }
  // A file no drive holds has no DOS name to store nor a volume to refer to.
  if (!kvr::dos::HeldByDrive(source)) {
    ShowMessage("?No drive holds - %s", source);
    return -1;
  }
  FILE* stream = g_folder.stream;
  const bool external = (g_settingsWord & kExternalVolume) != 0;
  const WORD flags = external ? kExternalFlag : 0;

  uint8_t headerBytes[kHeaderSize];
  if (!ReadAt(stream, 0, headerBytes, sizeof headerBytes)) {
    CrashReport(kDiskError, 1);
    return -1;
  }
  const FolderHeader header = DecodeHeader(headerBytes);
  // The counter is a word, and an ID of 0 would mark the slot free.
  if (header.lastDocumentId == 0xFFFF) {
    ShowMessage("?Folder full, no Document ID left - %s", g_folder.folderName);
    return -1;
  }
  const FreeSlot slot = LocateFreeSlot(stream, header);
  if (!slot.readable) {
    CrashReport(kDiskError, 1);
    return -1;
  }

  // Everything that can refuse the add is settled before the first write.
  char reference[kSourcePathRoom + 16] = {};  // a label, ':' and the source's directory
  long size = 0;
  if (external) {
    const char drive = kvr::dos::HasDriveLetter(source)
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])))
                           : kvr::dos::CurrentDrive();
    char label[16];
    if (!kvr::dos::GetVolumeLabel(drive, label, sizeof label)) {
      MessageBox(g_shell.mainWindow, "Failed to get the Volume Label", nullptr, MB_OKCANCEL);
      return -1;
    }
    BuildReference(label, source, reference, sizeof reference);
  }
  kvr::dos::OpenError why = kvr::dos::OpenError::None;
  FILE* sourceStream = kvr::dos::OpenStream(source, "rb", &why);
  if (sourceStream == nullptr) {
    if (why == kvr::dos::OpenError::NotRegular) {
      ShowMessage("?Not a regular file - %s", source);
    } else if (why == kvr::dos::OpenError::Ambiguous) {
      ShowMessage(kvr::dos::kAmbiguousName, source);
    } else {
      CrashWithPath("?Open failed for - ", source);
    }
    return -1;
  }
  struct stat sourceStat {};
  size = fstat(fileno(sourceStream), &sourceStat) == 0 ? static_cast<long>(sourceStat.st_size) : -1;
  if (external) {
    // A reference needs only the length.
    std::fclose(sourceStream);
    sourceStream = nullptr;
  }
  const long end = EndOfFile(stream);
  const long blockBytes = slot.slotOffset == 0 ? kBlockLinkSize + header.slotsPerBlock * kSlotSize : 0;
  const long bodyBytes = external ? static_cast<long>(std::strlen(reference)) + 2 : size + 1;
  if (end < 0 || size < 0 || end + blockBytes + bodyBytes > kMaxFileSize) {
    if (sourceStream) std::fclose(sourceStream);
    ShowMessage("?Folder would grow past 2 GB - %s", g_folder.folderName);
    return -1;
  }

  // The order below keeps the folder sound at every point a crash may stop it:
  // a new block (flushed, then linked), the body and its end mark, the entry
  // without its ID (flushed), the ID (flushed), the counter (flushed). Open
  // finishes an add whose counter is one behind its last entry.
  // Readers are held off from the first write to the last; what can refuse
  // the add, with its message, came before.
  FolderWrite writing;
  if (!writing.held()) {
    if (sourceStream) std::fclose(sourceStream);
    return -1;
  }
  Undo undo;
  undo.length = end;
  long slotOffset = slot.slotOffset;
  if (slotOffset == 0) {
    bool linked = false;
    const long block = addindexblock(stream, slot.lastBlock, header.slotsPerBlock, &linked);
    if (linked) undo.linkOffset = slot.lastBlock;
    if (block < 0) {
      if (sourceStream) std::fclose(sourceStream);
      PutBack(stream, undo);
      CrashReport(kDiskError, 1);
      return -1;
    }
    slotOffset = block + kBlockLinkSize;
  }

  long bodyOffset = 0;
  bool stored = false;
  if (external) {
    stored = WriteReference(stream, reference, &bodyOffset);
  } else {
    stored = CopyBody(stream, sourceStream, source, &bodyOffset, &size);
    std::fclose(sourceStream);
  }
  if (!stored) {
    PutBack(stream, undo);
    return -1;
  }

  char storedName[kStoredNameWidth + 1];
  BuildStoredName(g_addRequest.fileName, storedName);
  const WORD documentId = static_cast<WORD>(header.lastDocumentId + 1);
  undo.previousId = header.lastDocumentId;
  // A free slot may hold what an add cut short left there; it is put back too.
  bool filed = ReadAt(stream, slotOffset, undo.slotBefore, sizeof undo.slotBefore);
  if (filed) {
    undo.slotOffset = slotOffset;
    filed = WriteIndexEntry(stream, slotOffset, bodyOffset, size, flags, storedName) && kvr::io::FlushToDisk(stream);
  }
  if (filed) {
    filed = WriteWordAt(stream, slotOffset + kIdAt, documentId) && kvr::io::FlushToDisk(stream);
  }
  if (filed) {
    undo.counterWritten = true;
    filed = WriteWordAt(stream, kLastIdAt, documentId) && kvr::io::FlushToDisk(stream);
  }
  if (!filed) {
    PutBack(stream, undo);
    CrashReport(kDiskError, 1);
    return -1;
  }

  writing.Release();
  // Only now, with the document safely in the folder, may its source go.
  const bool sourceKept = !external && (g_settingsWord & kDeleteAddedFile) && kvr::dos::Delete(source) != 0;

  // The document is filed; without its record it shows once the folder is loaded again.
  const bool listed = AppendNewRecord(slotOffset, bodyOffset, documentId, size, flags, storedName);
  if (listed) SetScrollRange(g_shell.mainWindow, SB_VERT, 0, g_documentList.count, TRUE);
  std::fseek(stream, 0, SEEK_END);
  if (sourceKept) {
    ShowMessage("?Could not delete - %s", source);
    return kAddSourceKept;
  }
  return listed ? kAddFiled : kAddFailed;
}
