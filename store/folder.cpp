#include "store/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "store/document_list.h"
#include "store/folder_check.h"
#include "store/folder_format.h"
#include "store/folder_io.h"

OpenFolderState g_folder;
DirectoryListState g_dirList;

namespace {

using namespace kvr::format;

int g_lockWaitMs = 0;
// A writer that must make way for readers for a moment waits this long.
constexpr int kWriteWaitMs = 10000;

enum class Lock { Taken, Busy, Failed };

// Who may change a folder, and when it may be read. One writer at a time
// (Kavrel while it shows the folder, kvr add and delete for their run) holds
// an open-file-description write lock on one byte past any folder's end, so
// a folder shown in the window is changed only by that window and its list
// never goes stale. The contents are guarded by flock: readers (kvr list,
// search, view, extract, check, print) hold LOCK_SH; the writer holds LOCK_SH
// while it waits for the user and LOCK_EX while it writes, so that no reader
// sees an add half done. A program that takes LOCK_EX to write finds the folder
// in use while a writer holds it.
constexpr off_t kWriterByte = off_t{1} << 40;

template <typename Try>
Lock Retry(Try attempt, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (attempt() == 0) return Lock::Taken;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR) return Lock::Failed;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Lock::Busy;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

Lock TakeLock(int fd, int kind, int waitMs = g_lockWaitMs) {
  return Retry([&] { return flock(fd, kind | LOCK_NB); }, waitMs);
}

// On NFS and SMB the kernel emulates flock with a byte-range lock of the whole
// file, which would meet the writer's own lock. There the writer keeps LOCK_EX
// for as long as it holds the folder, as it did before readers could share, and
// readers wait for it.
bool LocksKeptApart(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
      return false;
    default:
      return true;
  }
}

// The writer lets readers in while it waits for the user (where the locks are kept apart).
bool g_readersBeside = false;

Lock TakeWriterLock(int fd) {
  if (!LocksKeptApart(fd)) return Lock::Taken;
  struct flock writer {};
  writer.l_type = F_WRLCK;
  writer.l_whence = SEEK_SET;
  writer.l_start = kWriterByte;
  writer.l_len = 1;
  return Retry([&] { return fcntl(fd, F_OFD_SETLK, &writer); }, g_lockWaitMs);
}

void ReportLock(Lock lock, const char* name) {
  kvr::store::ShowMessage(lock == Lock::Busy ? "?Folder is in use by another program - %s" : "?Open failed for file %s",
                          name);
}

// A stream over the named folder file, with its locks: a writer's lock and
// LOCK_EX for a writer (kept until the folder is examined), LOCK_SH for a
// reader; nullptr (reported) when it cannot be had.
FILE* OpenLocked(const char* name, bool writer) {
  kvr::dos::OpenError why = kvr::dos::OpenError::None;
  const int fd = kvr::dos::OpenHandle(name, writer ? O_RDWR : O_RDONLY, &why);
  if (fd < 0) {
    kvr::store::ShowMessage(why == kvr::dos::OpenError::NotRegular  ? "?Not a regular file - %s"
                            : why == kvr::dos::OpenError::Ambiguous ? kvr::dos::kAmbiguousName
                                                                    : "?Open failed for file %s",
                            name);
    return nullptr;
  }
  Lock lock = writer ? TakeWriterLock(fd) : Lock::Taken;
  if (lock == Lock::Taken) lock = TakeLock(fd, writer ? LOCK_EX : LOCK_SH);
  if (lock != Lock::Taken) {
    close(fd);
    ReportLock(lock, name);
    return nullptr;
  }
  FILE* stream = fdopen(fd, writer ? "rb+" : "rb");
  if (stream == nullptr) {
    close(fd);
    kvr::store::ShowMessage("?Open failed for file %s", name);
  }
  return stream;
}

bool WriteNewFolder(FILE* stream) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  FolderHeader header;
  header.createdYear = static_cast<uint8_t>(local.tm_year);
  header.createdMonth = static_cast<uint8_t>(local.tm_mon);
  header.createdDay = static_cast<uint8_t>(local.tm_mday);
  std::vector<uint8_t> bytes(static_cast<size_t>(kNewFolderSize), 0);
  EncodeHeader(header, bytes.data());
  // The first block follows: a next block offset of 0 and empty slots.
  return std::fseek(stream, 0, SEEK_SET) == 0 && kvr::io::WriteAll(stream, bytes.data(), bytes.size()) &&
         kvr::io::FlushToDisk(stream);
}

// The folder is open from here on: its state is set and its index loaded
// (loaded already when the blocks came with the open's check). A writer lets
// readers in again while it waits for the user.
bool TakeOpenFolder(int fd, FILE* stream, const char* name, bool writer, bool loaded = false) {
  g_readersBeside = writer && LocksKeptApart(fd);
  if (g_readersBeside) flock(fd, LOCK_SH | LOCK_NB);
  g_folder.open = true;
  g_folder.writer = writer;
  g_folder.handle = fd;
  g_folder.stream = stream;
  std::snprintf(g_folder.folderName, sizeof g_folder.folderName, "%s", name);
  if (loaded) {
    EndIndexLoad();
  } else {
    LoadIndex();
  }
  return true;
}

}  // namespace

bool CreateFolderFile(const char* typedName) {
  CloseFolder();

  char name[kNameRoom];
  const char* extension = std::strchr(typedName, '.') ? "" : g_dirList.folderExtension;
  const int needed = std::snprintf(name, sizeof name, "%s%s", typedName, extension);
  if (needed < 0 || needed >= kNameRoom) {
    kvr::store::ShowMessage("?Folder name too long - %s", typedName);
    return false;
  }
  // A name with nothing before its extension (".KVR" from an empty box) is
  // refused as DOS refuses it, rather than made a hidden file.
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') base = p + 1;
  if (*base == '.' || *base == '\0') {
    kvr::store::ShowMessage("?Open Failed for file - %s", name);
    return false;
  }

  kvr::dos::CreateError error = kvr::dos::CreateError::None;
  const int fd = kvr::dos::CreateExclusive(name, &error);
  if (fd < 0) {
    switch (error) {
      case kvr::dos::CreateError::Exists:
        kvr::store::ShowMessage("?Open Failed, File already exits - %s", name);
        break;
      case kvr::dos::CreateError::TooManyOpenFiles:
        kvr::store::ShowMessage("%s", "?Open Failed, Too Many open files");
        break;
      case kvr::dos::CreateError::Ambiguous:
        kvr::store::ShowMessage(kvr::dos::kAmbiguousName, name);
        break;
      default:
        kvr::store::ShowMessage("?Open Failed for file - %s", name);
        break;
    }
    return false;
  }
  FILE* stream = TakeWriterLock(fd) == Lock::Taken && TakeLock(fd, LOCK_EX) == Lock::Taken ? fdopen(fd, "rb+") : nullptr;
  if (stream == nullptr || !WriteNewFolder(stream)) {
    // The file is ours alone (created just now), so a half-written one goes.
    if (stream) std::fclose(stream); else close(fd);
    kvr::dos::Delete(name);
    CrashReport("?Disk Error", 1);
    return false;
  }

  return TakeOpenFolder(fd, stream, name, true);
}

namespace {

bool OpenFolderAs(const char* nameIn, bool writer) {
  char name[kNameRoom];
  // The caller may pass g_folder.folderName itself.
  if (std::snprintf(name, sizeof name, "%s", nameIn) >= kNameRoom) {
    kvr::store::ShowMessage("?Open failed for file %s", nameIn);
    return false;
  }
  FILE* stream = OpenLocked(name, writer);
  if (stream == nullptr) return false;
  // The check reads every block of the index once; the index is loaded from
  // the same bytes, and let go again if the folder proves damaged.
  BeginIndexLoad();
  const kvr::check::Examination exam =
      kvr::check::ExamineFolder(stream, [](long offset, const uint8_t* block) { LoadIndexBlock(offset, block); });
  if (exam.notAFolder || !exam.problems.empty()) FreeIndex();
  if (exam.notAFolder) {
    std::fclose(stream);
    kvr::store::ShowMessage("?Not a Kavrel folder - %s", name);
    return false;
  }
  if (!exam.problems.empty()) {
    std::fclose(stream);
    const std::string text = std::string("?Damaged folder file ") + name + ": " + exam.problems.front().message;
    kvr::store::ShowMessage("%s", text.c_str());
    return false;
  }
  if (writer && exam.AddToFinish()) {
    // The last add stopped after its entry, before its counter: finish it, so
    // that the next add issues the next ID.
    uint8_t counter[2];
    PutWord(counter, static_cast<uint16_t>(exam.filed));
    if (!kvr::store::WriteAt(stream, kLastIdAt, counter, sizeof counter) || !kvr::io::FlushToDisk(stream)) {
      FreeIndex();
      std::fclose(stream);
      CrashReport("?Disk Error", 1);
      return false;
    }
  }

  return TakeOpenFolder(fileno(stream), stream, name, writer, true);
}

}  // namespace

bool OpenFolder(const char* name) { return OpenFolderAs(name, true); }

bool OpenFolderForReading(const char* name) { return OpenFolderAs(name, false); }

FILE* OpenFolderToRead(const char* name) { return OpenLocked(name, false); }

bool BeginFolderWrite() {
  if (!g_folder.open || !g_folder.writer) return false;
  const Lock lock = TakeLock(g_folder.handle, LOCK_EX, std::max(g_lockWaitMs, kWriteWaitMs));
  if (lock == Lock::Taken) return true;
  // A conversion that failed may have let the shared lock go.
  if (g_readersBeside) flock(g_folder.handle, LOCK_SH | LOCK_NB);
  ReportLock(lock, g_folder.folderName);
  return false;
}

void EndFolderWrite() {
  if (g_folder.open && g_folder.writer && g_readersBeside) flock(g_folder.handle, LOCK_SH | LOCK_NB);
}

int OpenFolderAgain() {
  if (!g_folder.open || !LocksKeptApart(g_folder.handle)) return -1;
  struct stat folder {}, again {};
  if (fstat(g_folder.handle, &folder) != 0) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(g_folder.handle);
  const int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &again) != 0 || again.st_dev != folder.st_dev || again.st_ino != folder.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

void SetFolderLockWait(int milliseconds) { g_lockWaitMs = milliseconds > 0 ? milliseconds : 0; }

void CloseFolder() {
  if (!g_folder.open) return;
  FreeIndex();
  // Closing the stream closes the descriptor and so releases the lock.
  std::fclose(g_folder.stream);
  g_folder.stream = nullptr;
  g_folder.handle = -1;
  g_folder.open = false;
  g_folder.writer = false;
}

bool IsAFolderFile(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return false;
  struct stat folder {};
  if (g_folder.open && fstat(g_folder.handle, &folder) == 0 && folder.st_dev == file.st_dev &&
      folder.st_ino == file.st_ino) {
    return true;
  }
  uint8_t start[kvr::format::kHeaderSize];
  const ssize_t got = pread(fd, start, sizeof start, 0);
  return got > 0 && kvr::format::HasFolderHeader(start, static_cast<size_t>(got));
}

namespace {
std::mutex g_pauseGuard;
int g_pauses = 0;
}  // namespace

FolderReadingPause::FolderReadingPause() {
  if (!g_folder.open || g_folder.writer) return;
  std::lock_guard<std::mutex> hold(g_pauseGuard);
  if (g_pauses++ == 0) flock(g_folder.handle, LOCK_UN);
  paused_ = true;
}

FolderReadingPause::~FolderReadingPause() {
  if (!paused_) return;
  std::lock_guard<std::mutex> hold(g_pauseGuard);
  // Should a writer hold the folder past the wait, the reading goes on
  // without the lock all the same: what it reads next is bodies filed
  // before it opened the folder, which no writer changes.
  if (--g_pauses == 0) TakeLock(g_folder.handle, LOCK_SH);
}
