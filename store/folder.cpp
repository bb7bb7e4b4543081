#include "store/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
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

// Two programs must never write one folder at once.
bool LockExclusive(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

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
  // A missing file, one held by another program and one that cannot be
  // streamed all fail the same way for the user.
  const int fd = kvr::dos::OpenHandle(name, O_RDWR | O_CLOEXEC);
  FILE* stream = fd >= 0 && LockExclusive(fd) ? fdopen(fd, "rb+") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    kvr::store::ShowMessage("?Open failed for file %s", name);
    return false;
  }
  const std::string damage = kvr::check::CheckChain(stream);
  if (!damage.empty()) {
    std::fclose(stream);
    const std::string text = std::string("?Damaged folder file ") + name + ": " + damage;
    kvr::store::ShowMessage("%s", text.c_str());
    return false;
  }

  return TakeOpenFolder(fd, stream, name);
}

void CloseFolder() {
  if (!g_folder.open) return;
  FreeIndex();
  // Closing the stream closes the descriptor and so releases the lock.
  std::fclose(g_folder.stream);
  g_folder.stream = nullptr;
  g_folder.handle = -1;
  g_folder.open = false;
}
