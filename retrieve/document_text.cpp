#include "retrieve/document_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>
// xxHash compiled in from its header: the shared library would be one more
// object for every kvr process to map, for a few check sums.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "documents/document_reader.h"
#include "platform/profile.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::retrieve {

namespace {

namespace fs = std::filesystem;
using kvr::documents::ReadOutcome;

// 3: the text in UTF-8 with the check sums of the body and of the text, and
// the folder's state (1 held Windows-1252, 2 sampled the body).
constexpr char kMagic[8] = {'K', 'V', 'R', 'T', 'X', 'T', '3', '\n'};
constexpr const char* kEntryPrefix = "text-";
constexpr const char* kTempPrefix = ".new-";
constexpr unsigned long long kDefaultCacheMegabytes = 1024;

enum : uint8_t { kNoText = 0, kHasText = 1 };

// The folder file as it stood when an entry was made. While it stands so,
// the body is taken to be the one the entry was made from without reading it
// again; once anything differs (an add changes its size and times, a copy
// over it its times, a new file on a reused inode its birth) the body's own
// check sum decides.
struct FolderState {
  uint64_t size = 0;
  int64_t birthSeconds = 0, changeSeconds = 0, modifySeconds = 0;
  uint32_t birthNanos = 0, changeNanos = 0, modifyNanos = 0;
  bool operator==(const FolderState&) const = default;
};
// What an entry records of a folder that had not settled: no folder's size.
constexpr FolderState kUnsettled{~uint64_t{0}};

struct EntryHead {
  char magic[8];
  FolderState folder;
  uint64_t bodySum;  // XXH3 of the whole stored body
  uint64_t textSum;  // XXH3 of the text that follows
  uint64_t length;   // of that text
  uint8_t state;
};

// A folder changed within the last seconds may change again within the
// granularity of its file system's clock and keep the same times: only a
// state that has settled is recorded, else one that matches no folder.
constexpr int64_t kSettledSeconds = 2;

// The folder file's state, and its device and inode, which name its entries.
bool StateOf(int fd, FolderState* state, unsigned long long* device, unsigned long long* inode) {
  struct statx x {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) return false;
  *device = makedev(x.stx_dev_major, x.stx_dev_minor);
  *inode = x.stx_ino;
  *state = FolderState{};
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - static_cast<int64_t>(x.stx_ctime.tv_sec) < kSettledSeconds) {
    *state = kUnsettled;
    return true;
  }
  state->size = x.stx_size;
  if ((x.stx_mask & STATX_BTIME) != 0) {
    state->birthSeconds = x.stx_btime.tv_sec;
    state->birthNanos = x.stx_btime.tv_nsec;
  }
  state->changeSeconds = x.stx_ctime.tv_sec;
  state->changeNanos = x.stx_ctime.tv_nsec;
  state->modifySeconds = x.stx_mtime.tv_sec;
  state->modifyNanos = x.stx_mtime.tv_nsec;
  return true;
}

bool ReadBody(int fd, long offset, size_t size, std::vector<unsigned char>* body) {
  body->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, body->data() + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An entry is believed only when it is a regular file (never waited on: a
// FIFO or a device planted in its place is passed over), its text matches
// its own check sum, and it was made from this body.
enum class Lookup { Missing, Found, Stale };

struct Entry {
  EntryHead head{};
  std::string text;
};

// The entry in bytes, as kept: its head, then its text.
std::string EncodeEntry(const FolderState& folder, uint64_t bodySum, const std::string& text, bool hasText) {
  EntryHead head{};
  std::memcpy(head.magic, kMagic, sizeof kMagic);
  head.folder = folder;
  head.bodySum = bodySum;
  head.textSum = XXH3_64bits(text.data(), text.size());
  head.length = text.size();
  head.state = hasText ? kHasText : kNoText;
  std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
  return bytes + text;
}

// Whether a head read from an entry of size bytes is one of ours, for a
// text of its own length.
bool HeadFits(const EntryHead& head, size_t size) {
  return std::memcmp(head.magic, kMagic, sizeof kMagic) == 0 && head.length <= kvr::documents::kMaxTextBytes &&
         (head.state == kNoText || head.state == kHasText) && size == sizeof head + head.length;
}

bool TextMatchesSum(const Entry& entry) {
  return XXH3_64bits(entry.text.data(), entry.text.size()) == entry.head.textSum;
}

// A whole entry whose text matches its check sum; false for anything else.
bool ParseEntry(const unsigned char* bytes, size_t size, Entry* entry) {
  if (size < sizeof entry->head) return false;
  std::memcpy(&entry->head, bytes, sizeof entry->head);
  if (!HeadFits(entry->head, size)) return false;
  entry->text.assign(reinterpret_cast<const char*>(bytes) + sizeof entry->head, static_cast<size_t>(entry->head.length));
  return TextMatchesSum(*entry);
}

// The same from an entry's file, its text read straight into place.
Lookup ReadEntry(const std::string& path, Entry* entry) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Lookup::Missing : Lookup::Stale;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= sizeof(EntryHead) &&
            static_cast<uint64_t>(st.st_size) <= sizeof(EntryHead) + kvr::documents::kMaxTextBytes;
  if (ok) {
    const auto size = static_cast<size_t>(st.st_size);
    entry->text.resize(size - sizeof entry->head);
    struct iovec parts[2] = {{&entry->head, sizeof entry->head}, {entry->text.data(), entry->text.size()}};
    ok = preadv(fd, parts, 2, 0) == st.st_size && HeadFits(entry->head, size) && TextMatchesSum(*entry);
  }
  close(fd);
  return ok ? Lookup::Found : Lookup::Stale;
}

// The entry's folder state brought up to date once its body has been found
// unchanged, so the next search need not read the body again. In place: a
// torn write only sends the next search to the body's check sum once more.
void RefreshEntry(const std::string& path, const FolderState& folder) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ssize_t ignored = pwrite(fd, &folder, sizeof folder, offsetof(EntryHead, folder));
    static_cast<void>(ignored);
  }
  close(fd);
}

unsigned long long CacheLimitBytes() {
  const UINT megabytes = GetProfileInt("KVR", "TextCacheMB", static_cast<int>(kDefaultCacheMegabytes));
  return static_cast<unsigned long long>(megabytes) * 1024 * 1024;
}

// What the cache holds, as far as this process knows: measured at its first
// write, then counted up; past the limit it is measured again and pruned.
std::mutex g_pruning;
bool g_measured = false;
unsigned long long g_cacheBytes = 0;
unsigned long long g_limitBytes = 0;  // the profile's, read at the measure

struct Kept {
  std::string path;
  struct timespec written;
  unsigned long long bytes;
};

// Removes entries, oldest first, until the cache holds at most limit bytes
// (leaving a tenth of it free, so that a full cache is not pruned at every
// entry). Returns what it holds then.
unsigned long long Prune(const std::string& dir, unsigned long long limit, bool remove) {
  std::vector<Kept> kept;
  unsigned long long total = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, kEntryPrefix, std::strlen(kEntryPrefix)) != 0) continue;
      struct stat st {};
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      const auto bytes = static_cast<unsigned long long>(st.st_size);
      total += bytes;
      kept.push_back({dir + "/" + e->d_name, st.st_mtim, bytes});
    }
    closedir(d);
  }
  if (!remove || total <= limit) return total;
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.written.tv_sec != b.written.tv_sec ? a.written.tv_sec < b.written.tv_sec
                                                : a.written.tv_nsec < b.written.tv_nsec;
  });
  const unsigned long long target = limit - limit / 10;
  for (const Kept& k : kept) {
    if (total <= target) break;
    if (unlink(k.path.c_str()) == 0) total -= k.bytes;
  }
  return total;
}

void NoteWritten(const std::string& dir, unsigned long long bytes) {
  std::lock_guard<std::mutex> hold(g_pruning);
  if (!g_measured) {
    g_limitBytes = CacheLimitBytes();
    g_cacheBytes = Prune(dir, g_limitBytes, false);
    g_measured = true;
  } else {
    g_cacheBytes += bytes;
  }
  if (g_cacheBytes > g_limitBytes) g_cacheBytes = Prune(dir, g_limitBytes, true);
}

// Temporary file, then rename: a reader sees the old entry or the new one.
// Failing to keep the text costs only the time to extract it again.
void WriteEntry(const std::string& dir, const std::string& path, const FolderState& folder, uint64_t bodySum,
                const std::string& text, bool hasText) {
  std::error_code error;
  fs::create_directories(dir, error);
  std::string temp = dir + "/" + kTempPrefix + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return;
  }
  const std::string bytes = EncodeEntry(folder, bodySum, text, hasText);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return;
  }
  NoteWritten(dir, bytes.size());
}

UnreadReport g_report;

}  // namespace

void ReportUnreadDocuments(UnreadReport report) { g_report = std::move(report); }

std::string EncodeTextCacheEntry(const std::string& text, bool hasText) {
  return EncodeEntry(FolderState{}, 0, text, hasText);
}

bool ParseTextCacheEntry(const unsigned char* bytes, size_t size, std::string* text, bool* hasText) {
  Entry entry;
  if (!ParseEntry(bytes, size, &entry)) return false;
  *text = std::move(entry.text);
  *hasText = entry.head.state == kHasText;
  return true;
}

std::string TextCacheDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kavrel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache/kavrel";
  return std::string();
}

namespace {

// The text from the cache, or (when extract is set) extracted and kept.
bool DocumentText(FILE* folderStream, const DocumentRecord& record, std::string* text, bool extract) {
  if (record.size <= 0 || static_cast<size_t>(record.size) > kvr::documents::kMaxDocumentBytes) return false;
  const int fd = fileno(folderStream);
  const long offset = static_cast<long>(record.bodyOffset);
  const size_t size = static_cast<size_t>(record.size);
  std::vector<unsigned char> body;

  // An entry is made only of a body a reader may take, and is believed only
  // for that body: the cache is looked at first, and the body's first bytes
  // only when it has no answer.
  const std::string dir = TextCacheDirectory();
  FolderState folder;
  unsigned long long device = 0, inode = 0;
  const bool known = !dir.empty() && StateOf(fd, &folder, &device, &inode);
  std::string path;
  bool haveBody = false;
  uint64_t bodySum = 0;
  if (known) {
    char name[128];
    std::snprintf(name, sizeof name, "%s%llx-%llx-%lx-%zx", kEntryPrefix, device, inode, offset, size);
    path = dir + "/" + name;
    Entry entry;
    const Lookup found = ReadEntry(path, &entry);
    if (found == Lookup::Found) {
      bool same = folder != kUnsettled && entry.head.folder == folder;
      if (!same) {
        haveBody = ReadBody(fd, offset, size, &body);
        if (!haveBody) return false;
        bodySum = XXH3_64bits(body.data(), body.size());
        same = bodySum == entry.head.bodySum;
        if (same && folder != kUnsettled) RefreshEntry(path, folder);
      }
      if (same) {
        if (entry.head.state != kHasText) return false;
        *text = std::move(entry.text);
        return true;
      }
    }
    if (found != Lookup::Missing) unlink(path.c_str());  // stale, damaged, or no file at all
  }

  {
    // The cheap test that turns away most documents, from their first bytes.
    unsigned char start[kvr::documents::kRecognitionBytes];
    const size_t head = std::min(size, sizeof start);
    const unsigned char* first = body.data();
    if (!haveBody) {
      const ssize_t got = pread(fd, start, head, static_cast<off_t>(offset));
      if (got != static_cast<ssize_t>(head)) return false;
      first = start;
    }
    if (!kvr::documents::MayBeDocument(first, head)) return false;
  }

  if (!extract) return false;
  if (!haveBody) {
    if (!ReadBody(fd, offset, size, &body)) return false;
    bodySum = XXH3_64bits(body.data(), body.size());
  }
  // The stored bytes are in memory: readers need not wait while a reader
  // runs, however long it takes.
  kvr::documents::Document document;
  ReadOutcome outcome;
  {
    FolderReadingPause pause;
    outcome = kvr::documents::ReadDocumentWithOutcome(body.data(), body.size(), true, &document);
  }
  const bool read = outcome == ReadOutcome::Read || outcome == ReadOutcome::CutShort;
  const bool hasText = read && !document.text.empty();
  // A reader stopped at a limit is told of; a missing module is not (the
  // documents are then read as they are stored, as a damaged one is).
  if (!kvr::documents::OutcomeIsFinal(outcome) && outcome != ReadOutcome::NoReaders && g_report) {
    g_report(record, kvr::documents::OutcomeReason(outcome));
  }
  // Kept only when the outcome is the document's own: a read cut short by
  // time, a reader killed at a limit or a missing module is tried again.
  if (known && kvr::documents::OutcomeIsFinal(outcome)) {
    WriteEntry(dir, path, folder, bodySum, hasText ? document.text : std::string(), hasText);
  }
  if (hasText) *text = std::move(document.text);
  return hasText;
}

}  // namespace

bool StoredDocumentText(FILE* folderStream, const DocumentRecord& record, std::string* text) {
  return DocumentText(folderStream, record, text, true);
}

bool KeptDocumentText(FILE* folderStream, const DocumentRecord& record, std::string* text) {
  return DocumentText(folderStream, record, text, false);
}

bool ClearTextCache(std::string* error) {
  const std::string dir = TextCacheDirectory();
  if (dir.empty()) return true;
  std::error_code why;
  fs::remove_all(dir, why);
  if (why) {
    *error = dir + ": " + why.message();
    return false;
  }
  std::lock_guard<std::mutex> hold(g_pruning);
  g_measured = false;
  return true;
}

}  // namespace kvr::retrieve
