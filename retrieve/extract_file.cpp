#include "retrieve/extract_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "documents/document_kinds.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/unnamed_file.h"
#include "platform/user.h"
#include "retrieve/view_layout.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace {

constexpr int kEntryRoom = 80;  // an [Extensions] entry: 79 characters

void ShowBox(UINT icon, const char* format, const char* value) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, format, value);
  MessageBox(GetFocus(), g_messageBuffer, nullptr, MB_OK | icon);
}

void ToEndOfFolder(FILE* folderStream) { std::fseek(folderStream, 0, SEEK_END); }

// Copies are streamed in pieces of this size: a read and a checked write each.
constexpr size_t kCopyPiece = 64 * 1024;

// The target's bytes go through a stream over a second descriptor of the
// unnamed file, so that the file itself stays open to be named when whole.
FILE* OpenTargetStream(int fd) {
  const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* out = second >= 0 ? fdopen(second, "wb") : nullptr;
  if (out == nullptr && second >= 0) close(second);
  // The copy writes whole pieces: each goes straight to the file.
  if (out != nullptr) setvbuf(out, nullptr, _IONBF, 0);
  return out;
}

// Flushes and closes the target stream, then names the file; on a failed
// write, flush or close, or a name taken meanwhile, reports it and leaves
// nothing under the target's name.
bool FinishTarget(FILE* out, bool written, int fd, const char* target) {
  written = written && kvr::io::FlushToDisk(out);
  if (!written) kvr::io::DiscardBuffered(out);
  written = std::fclose(out) == 0 && written;
  kvr::dos::CreateError error = kvr::dos::CreateError::None;
  const bool named = written && kvr::dos::NameCreated(fd, target, &error);
  kvr::io::CloseUnnamed(fd);
  if (named) return true;
  if (error == kvr::dos::CreateError::Exists) {
    ShowBox(MB_ICONQUESTION, "?Open Failed, File already exits - %s", target);
  } else {
    ShowBox(MB_ICONQUESTION, "?Write failed for file - %s", target);
  }
  return false;
}

// Copies up to limit bytes (all of in when limit is negative) from in to out;
// false when a write fails. *copied counts the bytes read.
bool Stream(FILE* in, FILE* out, long limit, long* copied) {
  std::vector<char> piece(kCopyPiece);
  *copied = 0;
  while (limit < 0 || *copied < limit) {
    size_t want = piece.size();
    if (limit >= 0 && static_cast<unsigned long>(limit - *copied) < want) want = static_cast<size_t>(limit - *copied);
    const size_t got = std::fread(piece.data(), 1, want, in);
    if (got == 0) return true;
    *copied += static_cast<long>(got);
    if (!kvr::io::WriteAll(out, piece.data(), got)) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

void BuildDisplayName(const char* storedName, char out[kDisplayNameRoom]) {
  char stored[kDisplayNameRoom] = {};
  std::snprintf(stored, sizeof stored, "%s", storedName);
  const char* space = std::strchr(stored, ' ');
  const size_t token = space != nullptr ? static_cast<size_t>(space - stored) : std::strlen(stored);
  if (token > 8) {
    // A base of a full 8 characters, the extension following it directly.
    std::snprintf(out, kDisplayNameRoom, "%.8s.%.3s", stored, stored + 8);
  } else {
    const char* next = stored + token;
    while (*next == ' ') ++next;
    size_t word = 0;
    while (next[word] != '\0' && next[word] != ' ') ++word;
    std::snprintf(out, kDisplayNameRoom, "%.*s.%.*s", static_cast<int>(token), stored, static_cast<int>(word), next);
  }
  // A crafted folder file must not steer the write into another directory,
  // nor put control characters into a file name.
  for (char* c = out; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (IsSeparator(*c) || byte < 0x20 || byte == 0x7F) *c = '_';
  }
  if (out[0] == '.' && out[1] == '.') out[0] = out[1] = '_';
}

bool DisplayNameUsable(const char* displayName) {
  for (const char* c = displayName; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    // Windows-1252 letters beyond ASCII: S, Z, OE and Y with marks, and from C0h on.
    const bool letter = std::isalnum(byte) || (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7) ||
                        std::strchr("\x8A\x8C\x8E\x9A\x9C\x9E\x9F", byte) != nullptr;
    if (letter) return true;
  }
  return false;
}

bool ProposeTargetName(const char* directory, const char* displayName, char* out, size_t room) {
  const size_t n = std::strlen(directory);
  // No directory chosen yet: the current one.
  const char* joint = (n == 0 || directory[n - 1] == '\\') ? "" : "\\";
  const int written = std::snprintf(out, room, "%s%s%s", directory, joint, displayName);
  return written >= 0 && static_cast<size_t>(written) < room;
}

kvr::documents::DocumentKind StoredDocumentKind(FILE* folderStream, const DocumentRecord& record) {
  if ((record.flags & kvr::format::kExternalFlag) || record.size <= 0) return kvr::documents::DocumentKind::None;
  kvr::documents::Document document;
  const bool read = kvr::documents::ReadDocumentAt(folderStream, record.bodyOffset,
                                                   static_cast<size_t>(record.size), false, &document);
  ToEndOfFolder(folderStream);
  return read ? document.kind : kvr::documents::DocumentKind::None;
}

std::string NameForContent(const char* displayName, kvr::documents::DocumentKind kind) {
  const char* extension = kvr::documents::KindExtension(kind);
  const char* dot = std::strrchr(displayName, '.');
  if (extension == nullptr || dot == nullptr) return displayName;
  if (strcasecmp(dot + 1, extension) == 0) return displayName;
  // In the case the name is written in: a DOS name of capitals gets a capital extension.
  bool lower = false;
  for (const char* c = displayName; c < dot; ++c) lower = lower || std::islower(static_cast<unsigned char>(*c));
  std::string name(displayName, static_cast<size_t>(dot - displayName) + 1);
  for (const char* c = extension; *c != '\0'; ++c)
    name += lower ? *c : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return name;
}

namespace {

// Whether a file (or anything else) goes by the DOS name; a name several
// entries answer to is taken too.
bool NameTaken(const char* dosName) {
  const std::string host = kvr::dos::ToHost(dosName);
  if (host.empty()) return errno == ENOTUNIQ;
  struct stat info {};
  return lstat(host.c_str(), &info) == 0;
}

}  // namespace

bool ProposeFreeTargetName(const char* directory, const char* displayName, char* out, size_t room) {
  if (!ProposeTargetName(directory, displayName, out, room)) return false;
  if (displayName[0] == '\0' || !NameTaken(out)) return true;
  const char* dot = std::strrchr(displayName, '.');
  const std::string base = dot != nullptr ? std::string(displayName, static_cast<size_t>(dot - displayName)) : displayName;
  const std::string extension = dot != nullptr ? dot : "";
  for (int n = 2; n < 10000; ++n) {
    const std::string name = base + "(" + std::to_string(n) + ")" + extension;
    if (!ProposeTargetName(directory, name.c_str(), out, room)) return false;
    if (!NameTaken(out)) return true;
  }
  return false;
}

int CreateTargetFile(const char* target) {
  kvr::dos::CreateError error = kvr::dos::CreateError::None;
  const int fd = kvr::dos::CreateUnnamedFor(target, &error);
  if (fd >= 0) return fd;
  switch (error) {
    case kvr::dos::CreateError::Exists:
      ShowBox(MB_ICONQUESTION, "?Open Failed, File already exits - %s", target);
      break;
    case kvr::dos::CreateError::Ambiguous:
      ShowBox(MB_ICONQUESTION, kvr::dos::kAmbiguousName, target);
      break;
    case kvr::dos::CreateError::TooManyOpenFiles:
      MessageBox(GetFocus(), "?Open Failed, Too Many open files", nullptr, MB_OK | MB_ICONQUESTION);
      break;
    default:
      ShowBox(MB_ICONQUESTION, "?Open Failed for file - %s", target);
      break;
  }
  return -1;
}

void DiscardTarget(int fd, const char*) { kvr::io::CloseUnnamed(fd); }

bool CopyStoredDocument(FILE* folderStream, const DocumentRecord& record, int fd, const char* target) {
  FILE* out = OpenTargetStream(fd);
  if (out == nullptr) {
    DiscardTarget(fd, target);
    ShowBox(MB_ICONQUESTION, "?Write failed for file - %s", target);
    return false;
  }
  long copied = 0;
  bool written = std::fseek(folderStream, static_cast<long>(record.bodyOffset), SEEK_SET) == 0;
  bool shortFolder = !written;
  if (written) {
    written = Stream(folderStream, out, record.size, &copied);
    shortFolder = written && copied < record.size;
  }
  ToEndOfFolder(folderStream);
  if (shortFolder) {
    std::fclose(out);
    DiscardTarget(fd, target);
    ShowBox(MB_ICONQUESTION, "?Read failed for folder - %s", g_folder.folderName);
    return false;
  }
  return FinishTarget(out, written, fd, target);
}

void ReadReferenceForExtract(FILE* folderStream, const DocumentRecord& record, char* out, size_t room) {
  ReadExternalReference(folderStream, record, out, room, false);
}

bool BuildExternalPath(char drive, const char* reference, const char* displayName, char* out, size_t room) {
  const char* colon = std::strchr(reference, ':');
  const char* rest = colon != nullptr ? colon + 1 : "";
  const int written = std::snprintf(out, room, "%c:%s%s", drive, rest, displayName);
  return written >= 0 && static_cast<size_t>(written) < room;
}

bool CopyExternalFile(const char* externalPath, int fd, const char* target) {
  FILE* in = kvr::dos::OpenStream(externalPath, "rb");
  if (in == nullptr) {
    DiscardTarget(fd, target);
    ShowBox(MB_ICONSTOP, "Failed to open EXTERNAL file - %s", externalPath);
    return false;
  }
  FILE* out = OpenTargetStream(fd);
  if (out == nullptr) {
    std::fclose(in);
    DiscardTarget(fd, target);
    ShowBox(MB_ICONQUESTION, "?Write failed for file - %s", target);
    return false;
  }
  long copied = 0;
  bool written = Stream(in, out, -1, &copied);
  // A read error is not the end of the file: the copy would be cut short.
  if (std::ferror(in)) written = false;
  std::fclose(in);
  return FinishTarget(out, written, fd, target);
}

bool BuildLaunchCommand(const char* target, char* out, size_t room) {
  // The extension is the file name's: a directory such as ~/.local or ann.lee has none to give.
  const char* name = target;
  for (const char* p = target; *p != '\0'; ++p)
    if (IsSeparator(*p)) name = p + 1;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  char extension[kEntryRoom] = {};
  std::snprintf(extension, sizeof extension, "%.*s", static_cast<int>(std::strcspn(dot + 1, " ")), dot + 1);
  char entry[kEntryRoom] = {};
  GetProfileString("Extensions", extension, "", entry, sizeof entry);
  if (entry[0] == '\0') return false;
  // The program is the entry's first word; the caret pattern after it is not used.
  const int program = static_cast<int>(std::strcspn(entry, " "));
  if (program == 0) return false;
  const int written = std::snprintf(out, room, "%.*s %s", program, entry, target);
  return written >= 0 && static_cast<size_t>(written) < room;
}

void LaunchApplication(const char* target) {
  char command[kEntryRoom + kMessageBufferSize];
  if (BuildLaunchCommand(target, command, sizeof command)) WinExec(command, SW_SHOWNORMAL);
}
