#include "store/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <ctime>
#include <vector>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "common/shell_state.h"
#include "store/document_list.h"
#include "store/folder_check.h"
#include "store/folder_format.h"
#include "store/folder_io.h"

OpenFolderState g_folder;
DirectoryListState g_dirList;

namespace {

using namespace kvr::format;

int g_lockWaitMs = 0;

enum class Lock { Taken, Busy, Failed };

// Two programs must never write one folder at once, and a reader must not see
// an add half done: writers hold LOCK_EX, readers LOCK_SH.
Lock TakeLock(int fd, int kind) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMs);
  for (;;) {
    if (flock(fd, kind | LOCK_NB) == 0) return Lock::Taken;
    if (errno != EWOULDBLOCK && errno != EINTR) return Lock::Failed;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return Lock::Busy;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

bool LockExclusive(int fd) { return TakeLock(fd, LOCK_EX) == Lock::Taken; }

// A stream over the named folder file, with its lock; nullptr (reported) when
// it cannot be had.
FILE* OpenLocked(const char* name, int flags, int lockKind, const char* mode) {
  kvr::dos::OpenError why = kvr::dos::OpenError::None;
  const int fd = kvr::dos::OpenHandle(name, flags, &why);
  if (fd < 0) {
    kvr::store::ShowMessage(why == kvr::dos::OpenError::NotRegular  ? "?Not a regular file - %s"
                            : why == kvr::dos::OpenError::Ambiguous ? kvr::dos::kAmbiguousName
                                                                    : "?Open failed for file %s",
                            name);
    return nullptr;
  }
  const Lock lock = TakeLock(fd, lockKind);
  if (lock != Lock::Taken) {
    close(fd);
    kvr::store::ShowMessage(lock == Lock::Busy ? "?Folder is in use by another program - %s"
                                               : "?Open failed for file %s",
                            name);
    return nullptr;
  }
  FILE* stream = fdopen(fd, mode);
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

// The folder is open from here on: its state is set and its index loaded.
bool TakeOpenFolder(int fd, FILE* stream, const char* name) {
  g_folder.open = true;
  g_folder.handle = fd;
  g_folder.stream = stream;
  std::snprintf(g_folder.folderName, sizeof g_folder.folderName, "%s", name);
  LoadIndex();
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
  FILE* stream = LockExclusive(fd) ? fdopen(fd, "rb+") : nullptr;
  if (stream == nullptr || !WriteNewFolder(stream)) {
    // The file is ours alone (created just now), so a half-written one goes.
    if (stream) std::fclose(stream); else close(fd);
    kvr::dos::Delete(name);
    CrashReport("?Disk Error", 1);
    return false;
  }

  return TakeOpenFolder(fd, stream, name);
}

bool OpenFolder(const char* nameIn) {
  char name[kNameRoom];
  // The caller may pass g_folder.folderName itself.
  if (std::snprintf(name, sizeof name, "%s", nameIn) >= kNameRoom) {
    kvr::store::ShowMessage("?Open failed for file %s", nameIn);
    return false;
  }
  FILE* stream = OpenLocked(name, O_RDWR, LOCK_EX, "rb+");
  if (stream == nullptr) return false;
  const kvr::check::Examination exam = kvr::check::ExamineFolder(stream);
  if (!exam.problems.empty()) {
    std::fclose(stream);
    const std::string text = std::string("?Damaged folder file ") + name + ": " + exam.problems.front().message;
    kvr::store::ShowMessage("%s", text.c_str());
    return false;
  }
  if (exam.AddToFinish()) {
    // The last add stopped after its entry, before its counter: finish it, so
    // that the next add issues the next ID.
    uint8_t counter[2];
    PutWord(counter, static_cast<uint16_t>(exam.filed));
    if (!kvr::store::WriteAt(stream, kLastIdAt, counter, sizeof counter) || !kvr::io::FlushToDisk(stream)) {
      std::fclose(stream);
      CrashReport("?Disk Error", 1);
      return false;
    }
  }

  return TakeOpenFolder(fileno(stream), stream, name);
}

FILE* OpenFolderToRead(const char* name) { return OpenLocked(name, O_RDONLY, LOCK_SH, "rb"); }

void SetFolderLockWait(int milliseconds) { g_lockWaitMs = milliseconds > 0 ? milliseconds : 0; }

void CloseFolder() {
  if (!g_folder.open) return;
  FreeIndex();
  // Closing the stream closes the descriptor and so releases the lock.
  std::fclose(g_folder.stream);
  g_folder.stream = nullptr;
  g_folder.handle = -1;
  g_folder.open = false;
}
