#include "store/add_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/text_codec.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "store/document_list.h"
#include "store/folder_format.h"
#include "store/folder_io.h"
#include "store/store_host.h"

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
  if (!WriteAt(stream, linkOffset, link, sizeof link) || !kvr::io::FlushDataToDisk(stream)) return -1;
  return blockOffset;
}

// The disk starts on the bodies while the copying goes on, so that the flush
// that follows has less to wait for: every MB, what was copied since, across
// the bodies of a run. From where its writing has not been started yet.
long g_writeBackFrom = 0;

void StartWriteBackEvery(FILE* stream, long end) {
  constexpr long kStep = 1 << 20;
  if (end - g_writeBackFrom < kStep) return;
  kvr::io::StartWriteBack(stream, g_writeBackFrom, end - g_writeBackFrom);
  g_writeBackFrom = end;
}

// Copies the source's bytes and the end mark to the end of the file.
bool CopyBody(FILE* stream, FILE* source, const char* sourcePath, long* bodyOffset, long* size) {
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    CrashReport(kDiskError, 1);
    return false;
  }
  *bodyOffset = std::ftell(stream);
  *size = 0;
  // A body not right after the last one (another folder, one cut back) starts afresh.
  if (g_writeBackFrom > *bodyOffset || g_writeBackFrom < *bodyOffset - (1L << 20)) g_writeBackFrom = *bodyOffset;
  std::vector<char> buffer(1 << 16);
  // In the kernel while it copies and the 2 GB limit is a whole buffer away;
  // through memory for the rest, which also finds out what a failure was.
  bool inKernel = true;
  for (;;) {
    const long at = *bodyOffset + *size;
    if (inKernel && at + static_cast<long>(buffer.size()) + 1 <= kMaxFileSize) {
      const long copied = kvr::io::CopyIntoFile(stream, at, fileno(source), buffer.size());
      if (copied > 0) {
        *size += copied;
        StartWriteBackEvery(stream, *bodyOffset + *size);
        // A short copy is most likely the source's end, which memory confirms.
        if (copied == static_cast<long>(buffer.size())) continue;
      }
    }
    if (inKernel) {
      // Memory takes over where the kernel stopped (the source's position
      // is where the copy left it): at the end, to see that it is the end.
      inKernel = false;
      if (std::fseek(stream, *bodyOffset + *size, SEEK_SET) != 0) {
        CrashReport(kDiskError, 1);
        return false;
      }
    }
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
      StartWriteBackEvery(stream, *bodyOffset + *size);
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
bool WriteIndexEntry(FILE* stream, const AddRequest& request, long slotOffset, long bodyOffset, long size, WORD flags,
                     const char* storedName) {
  IndexEntry entry;
  entry.bodyOffset = static_cast<int32_t>(bodyOffset);
  std::snprintf(entry.to, sizeof entry.to, "%s", request.to);
  std::snprintf(entry.from, sizeof entry.from, "%s", request.from);
  std::snprintf(entry.subject, sizeof entry.subject, "%s", request.subject);
  entry.year = static_cast<uint8_t>(request.year);
  entry.month = static_cast<uint8_t>(request.month);
  entry.day = static_cast<uint8_t>(request.day);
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

bool AppendNewRecord(const AddRequest& request, long slotOffset, long bodyOffset, WORD documentId, long size,
                     WORD flags, const char* storedName) {
  const HGLOBAL handle = GlobalAlloc(GHND, sizeof(DocumentRecord));
  if (handle == 0) {
    MessageBox(StoreMainWindow(), "AddDocument; Memory Allocation Failed.", nullptr, MB_OK | MB_ICONQUESTION);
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
  std::snprintf(record->to, sizeof record->to, "%s", request.to);
  std::snprintf(record->from, sizeof record->from, "%s", request.from);
  std::snprintf(record->subject, sizeof record->subject, "%s", request.subject);
  record->year = request.year;
  record->month = request.month;
  record->day = request.day;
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

// A document written up to its ID: its body (or reference) and its entry are
// in the file, and its slot still reads as free.
struct Staged {
  AddRequest request;
  char source[kSourcePathRoom] = {};
  bool external = false;
  bool deleteSource = false;  // as the settings said when it was written
  dev_t sourceDevice = 0;     // the file copied, which alone may be deleted
  ino_t sourceInode = 0;
  WORD flags = 0;
  WORD documentId = 0;
  long slotOffset = 0;
  long bodyOffset = 0;
  long size = 0;
  char storedName[kStoredNameWidth + 1] = {};
  Undo undo;
};

// Where the next document of a run goes: the last block and its next free
// slot (0 when the block is full), and the last Document ID handed out.
struct Cursor {
  FolderHeader header;
  FreeSlot slot;
  WORD lastId = 0;
};

bool ReadCursor(FILE* stream, Cursor* cursor) {
  uint8_t headerBytes[kHeaderSize];
  if (!ReadAt(stream, 0, headerBytes, sizeof headerBytes)) return false;
  cursor->header = DecodeHeader(headerBytes);
  cursor->lastId = cursor->header.lastDocumentId;
  cursor->slot = LocateFreeSlot(stream, cursor->header);
  return cursor->slot.readable;
}

enum class Stage { Written, Refused, Failed };

// Settles everything that can refuse the add of one request, then writes its
// new block when one is needed (flushed on its own: the caller has nothing
// else pending then), its body and its entry without the ID, none of them
// flushed. Refused: reported, nothing written; Failed: reported, put back.
Stage StageAdd(FILE* stream, const AddRequest& request, Cursor* cursor, Staged* out) {
  Staged& staged = *out;
  staged.request = request;
  char* source = staged.source;
  if (!BuildSourcePath(request, source)) {
    ShowMessage("?Path too long - %s", request.fileName);
    return Stage::Refused;
  }
  // A file no drive holds has no DOS name to store nor a volume to refer to.
  if (!kvr::dos::HeldByDrive(source)) {
    ShowMessage("?No drive holds - %s", source);
    return Stage::Refused;
  }
  staged.external = (StoreSettingsWord() & kExternalVolume) != 0;
  // A reference names the file by its DOS name, which a stand-in's '_'
  // would not find again.
  if (staged.external && kvr::dos::IsStandIn(source)) {
    ShowMessage("?Name cannot be used - %s", kvr::text::Utf8ToAnsiLegible(kvr::dos::ShownName(source)).c_str());
    return Stage::Refused;
  }
  staged.deleteSource = !staged.external && (StoreSettingsWord() & kDeleteAddedFile) != 0;
  staged.flags = staged.external ? kExternalFlag : 0;
  // The counter is a word, and an ID of 0 would mark the slot free.
  if (cursor->lastId == 0xFFFF) {
    ShowMessage("?Folder full, no Document ID left - %s", g_folder.folderName);
    return Stage::Refused;
  }

  // Everything that can refuse the add is settled before the first write.
  char reference[kSourcePathRoom + 16] = {};  // a label, ':' and the source's directory
  if (staged.external) {
    const char drive = kvr::dos::HasDriveLetter(source)
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])))
                           : kvr::dos::CurrentDrive();
    char label[16];
    if (!kvr::dos::GetVolumeLabel(drive, label, sizeof label)) {
      MessageBox(StoreMainWindow(), "Failed to get the Volume Label", nullptr, MB_OKCANCEL);
      return Stage::Refused;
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
    return Stage::Refused;
  }
  if (IsAFolderFile(fileno(sourceStream))) {
    std::fclose(sourceStream);
    ShowMessage(kFolderSourceMessage, source);
    return Stage::Refused;
  }
  struct stat sourceStat {};
  long size = fstat(fileno(sourceStream), &sourceStat) == 0 ? static_cast<long>(sourceStat.st_size) : -1;
  staged.sourceDevice = sourceStat.st_dev;
  staged.sourceInode = sourceStat.st_ino;
  if (staged.external) {
    // A reference needs only the length.
    std::fclose(sourceStream);
    sourceStream = nullptr;
  }
  const FreeSlot& slot = cursor->slot;
  const int slotsPerBlock = cursor->header.slotsPerBlock;
  const long end = EndOfFile(stream);
  const long blockBytes = slot.slotOffset == 0 ? kBlockLinkSize + slotsPerBlock * kSlotSize : 0;
  const long bodyBytes = staged.external ? static_cast<long>(std::strlen(reference)) + 2 : size + 1;
  if (end < 0 || size < 0 || end + blockBytes + bodyBytes > kMaxFileSize) {
    if (sourceStream) std::fclose(sourceStream);
    ShowMessage("?Folder would grow past 2 GB - %s", g_folder.folderName);
    return Stage::Refused;
  }

  // Readers are held off from this document's first write to its last; what
  // can refuse the add, with its message, came before. Between documents,
  // and between the writes and the run's commit, the folder is sound to read:
  // a slot without its ID is free.
  FolderWrite writing;
  if (!writing.held()) {
    if (sourceStream) std::fclose(sourceStream);
    return Stage::Refused;
  }
  Undo& undo = staged.undo;
  undo.length = end;
  long lastBlock = slot.lastBlock;
  long slotOffset = slot.slotOffset;
  if (slotOffset == 0) {
    bool linked = false;
    const long block = addindexblock(stream, slot.lastBlock, slotsPerBlock, &linked);
    if (linked) undo.linkOffset = slot.lastBlock;
    if (block < 0) {
      if (sourceStream) std::fclose(sourceStream);
      PutBack(stream, undo);
      CrashReport(kDiskError, 1);
      return Stage::Failed;
    }
    lastBlock = block;
    slotOffset = block + kBlockLinkSize;
  }

  bool stored = false;
  if (staged.external) {
    stored = WriteReference(stream, reference, &staged.bodyOffset);
  } else {
    stored = CopyBody(stream, sourceStream, source, &staged.bodyOffset, &size);
    std::fclose(sourceStream);
  }
  if (!stored) {
    PutBack(stream, undo);
    return Stage::Failed;
  }

  BuildStoredName(request.fileName, staged.storedName);
  staged.size = size;
  staged.slotOffset = slotOffset;
  staged.documentId = static_cast<WORD>(cursor->lastId + 1);
  undo.previousId = cursor->lastId;
  // A free slot may hold what an add cut short left there; it is put back too.
  bool filed = ReadAt(stream, slotOffset, undo.slotBefore, sizeof undo.slotBefore);
  if (filed) {
    undo.slotOffset = slotOffset;
    filed = WriteIndexEntry(stream, request, slotOffset, staged.bodyOffset, size, staged.flags, staged.storedName);
  }
  if (!filed) {
    PutBack(stream, undo);
    CrashReport(kDiskError, 1);
    return Stage::Failed;
  }

  // The slots after a free one are free too; past the block's last, a new block.
  const long nextSlot = slotOffset + kSlotSize;
  cursor->slot.lastBlock = lastBlock;
  cursor->slot.slotOffset = nextSlot < lastBlock + kBlockLinkSize + slotsPerBlock * kSlotSize ? nextSlot : 0;
  cursor->lastId = staged.documentId;
  return Stage::Written;
}

SourceRemover g_sourceRemover = nullptr;

int RemoveSource(const char* dosName) {
  return g_sourceRemover != nullptr ? g_sourceRemover(dosName) : kvr::dos::Delete(dosName);
}

// Deletes the source of a filed document, but only while its name still
// leads to the file that was copied: one put in its place since is kept.
bool DeleteFiledSource(const Staged& s) {
  const std::string host = kvr::dos::ToHost(s.source);
  struct stat now {};
  if (host.empty() || stat(host.c_str(), &now) != 0 || now.st_dev != s.sourceDevice || now.st_ino != s.sourceInode) {
    return false;
  }
  return RemoveSource(s.source) == 0;
}

// Puts back staged[from..] in the reverse order of their writing.
void PutBackFrom(FILE* stream, std::vector<Staged>& staged, size_t from) {
  for (size_t j = staged.size(); j-- > from;) PutBack(stream, staged[j].undo);
}

// Makes the staged documents count, in order. The crash order, and why each
// flush is there:
//   1. every body, end mark and entry written so far, under one fsync (the
//      file grew): each slot still reads as free, so until they are on disk
//      a crash leaves only bytes no entry names;
//   2. then for each document, its ID word under an fdatasync (the length is
//      on disk already): it must not reach the disk before its entry and body
//      (1), nor before the ID of the document before it, or a crash could
//      leave a used slot after a free one;
//   3. and the counter, written to the file with no flush of its own: the
//      next ID's fdatasync carries it, and a crash that loses it leaves the
//      counter one behind its last entry, which open mends.
// A document's source is deleted and its record listed once its ID is on disk.
int CommitStaged(FILE* stream, std::vector<Staged>& staged, const AddFiledCallback& onFiled, int* filed) {
  if (staged.empty()) return kAddFiled;
  FolderWrite writing;
  if (!writing.held()) {
    // Not counted: their bytes stay where no entry names them, as after a crash.
    staged.clear();
    return kAddFailed;
  }
  if (!kvr::io::FlushToDisk(stream)) {
    // Put back, they are no longer the run's to commit (nor to report again).
    PutBackFrom(stream, staged, 0);
    staged.clear();
    CrashReport(kDiskError, 1);
    return kAddFailed;
  }
  int result = kAddFiled;
  bool listing = true;
  std::vector<size_t> kept;  // the documents whose source could not be deleted
  for (size_t i = 0; i < staged.size(); ++i) {
    Staged& s = staged[i];
    bool ok = WriteWordAt(stream, s.slotOffset + kIdAt, s.documentId) && kvr::io::FlushDataToDisk(stream);
    if (ok) {
      s.undo.counterWritten = true;
      ok = WriteWordAt(stream, kLastIdAt, s.documentId) && kvr::io::FlushToFile(stream);
    }
    if (!ok) {
      PutBackFrom(stream, staged, i);
      CrashReport(kDiskError, 1);
      result = kAddFailed;
      break;
    }
    // Only now, with the document safely in the folder, may its source go.
    const bool sourceKept = s.deleteSource && !DeleteFiledSource(s);
    // The document is filed; without its record it shows once the folder is
    // loaded again. The list stays in the file's order, so none follows it.
    listing = listing && AppendNewRecord(s.request, s.slotOffset, s.bodyOffset, s.documentId, s.size, s.flags,
                                         s.storedName);
    if (!listing) result = kAddFailed;
    ++*filed;
    if (onFiled) onFiled(s.request, s.documentId);
    if (sourceKept) {
      kept.push_back(i);
      if (result == kAddFiled) result = kAddSourceKept;
    }
  }
  // Readers may read again before a message waits for the user.
  writing.Release();
  for (size_t i : kept) ShowMessage("?Could not delete - %s", staged[i].source);
  staged.clear();
  return result;
}

// The run of adds under way: where its next document goes, and its documents
// written up to their IDs.
struct Run {
  bool open = false;
  bool placed = false;  // the cursor has been read from the folder
  Cursor cursor;
  std::vector<Staged> staged;
  AddFiledCallback onFiled;
  int result = kAddFiled;
  int filed = 0;
};
Run g_run;

// The run's result: a failure outweighs a kept source, which outweighs success.
void Note(int result) {
  if (result == kAddFailed || (result == kAddSourceKept && g_run.result == kAddFiled)) g_run.result = result;
}

}  // namespace

bool BuildSourcePath(const AddRequest& request, char out[kSourcePathRoom]) {
  const size_t dirLen = std::strlen(request.sourceDirectory);
  const bool slash = dirLen > 0 && request.sourceDirectory[dirLen - 1] != '\\';
  const int n = std::snprintf(out, kSourcePathRoom, "%s%s%s", request.sourceDirectory, slash ? "\\" : "",
                              request.fileName);
  return n >= 0 && n < kSourcePathRoom;
}

void BeginAddRun(AddFiledCallback onFiled) {
  g_run = Run{};
  g_run.open = true;
  g_run.onFiled = std::move(onFiled);
}

int EndAddRun(int* filed) {
  if (g_run.open && !g_run.staged.empty()) {
    Note(CommitStaged(g_folder.stream, g_run.staged, g_run.onFiled, &g_run.filed));
  }
  if (g_run.filed > 0) SetScrollRange(StoreMainWindow(), SB_VERT, 0, g_documentList.count, TRUE);
  if (g_folder.open) std::fseek(g_folder.stream, 0, SEEK_END);
  const int result = g_run.result;
  if (filed) *filed = g_run.filed;
  g_run = Run{};
  return result;
}

bool NextDocumentId(WORD* id) {
  if (g_run.open && g_run.placed) {
    *id = static_cast<WORD>(g_run.cursor.lastId + 1);
    return true;
  }
  uint8_t counter[2];
  if (!g_folder.open || !ReadAt(g_folder.stream, kLastIdAt, counter, sizeof counter)) return false;
  *id = static_cast<WORD>(GetWord(counter) + 1);
  return true;
}

int AddDocument() {
  if (!g_run.open) {
    BeginAddRun();
    AddDocument();
    return EndAddRun();
  }
  if (!g_folder.open) {
    MessageBox(StoreMainWindow(), "?No folder open.", nullptr, MB_OK | MB_ICONQUESTION);
    Note(kAddFailed);
    return kAddFailed;
  }
  FILE* stream = g_folder.stream;
  if (!g_run.placed) {
    if (!ReadCursor(stream, &g_run.cursor)) {
      CrashReport(kDiskError, 1);
      Note(kAddFailed);
      return kAddFailed;
    }
    g_run.placed = true;
  }
  std::vector<Staged>& staged = g_run.staged;
  // A new block is appended and linked only with nothing pending, since its
  // link must follow the ID of the last slot before it.
  if (g_run.cursor.slot.slotOffset == 0 && !staged.empty()) {
    const int committed = CommitStaged(stream, staged, g_run.onFiled, &g_run.filed);
    Note(committed);
    if (committed == kAddFailed) {
      g_run.placed = false;
      return kAddFailed;
    }
  }
  // What the run has written so far goes to the file before this document's
  // writes, which a failure would throw away.
  if (!staged.empty() && !kvr::io::FlushToFile(stream)) {
    PutBackFrom(stream, staged, 0);
    staged.clear();
    g_run.placed = false;
    CrashReport(kDiskError, 1);
    Note(kAddFailed);
    return kAddFailed;
  }
  staged.emplace_back();
  if (StageAdd(stream, g_addRequest, &g_run.cursor, &staged.back()) != Stage::Written) {
    staged.pop_back();
    Note(kAddFailed);
    return kAddFailed;
  }
  return kAddFiled;
}

int AddDocuments(const AddRequest* requests, int count, int* filed, const AddFiledCallback& onFiled) {
  BeginAddRun(onFiled);
  for (int i = 0; i < count; ++i) {
    g_addRequest = requests[i];
    if (AddDocument() == kAddFailed) break;
  }
  return EndAddRun(filed);
}

void SetSourceRemover(SourceRemover remover) { g_sourceRemover = remover; }
