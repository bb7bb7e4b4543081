#include "retrieve/document_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "documents/document_reader.h"
#include "store/document_list.h"

namespace kvr::retrieve {

namespace {

namespace fs = std::filesystem;

// 2: the text in UTF-8 (1 held Windows-1252, and is made again).
constexpr char kMagic[8] = {'K', 'V', 'R', 'T', 'X', 'T', '2', '\n'};
constexpr size_t kSampleBytes = 4096;  // from each end of the body, for the check sum
constexpr const char* kEntryPrefix = "text-";
constexpr const char* kTempPrefix = ".new-";

enum : unsigned char { kNoText = 0, kHasText = 1 };

struct EntryHead {
  char magic[8];
  uint64_t sum;
  uint64_t length;
  unsigned char state;
};

uint64_t Fnv1a(const unsigned char* data, size_t size, uint64_t sum) {
  for (size_t i = 0; i < size; ++i) sum = (sum ^ data[i]) * 0x100000001B3ull;
  return sum;
}

bool ReadAt(FILE* stream, long offset, unsigned char* out, size_t size) {
  return std::fseek(stream, offset, SEEK_SET) == 0 && std::fread(out, 1, size, stream) == size;
}

bool ReadEntry(const std::string& path, uint64_t sum, std::string* text, bool* hasText) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  EntryHead head{};
  bool ok = std::fread(&head, sizeof head, 1, f) == 1 && std::memcmp(head.magic, kMagic, sizeof kMagic) == 0 &&
            head.sum == sum && head.length <= kvr::documents::kMaxTextBytes &&
            (head.state == kNoText || head.state == kHasText);
  if (ok) {
    std::string kept(static_cast<size_t>(head.length), '\0');
    ok = kept.empty() || std::fread(kept.data(), 1, kept.size(), f) == kept.size();
    if (ok) {
      *hasText = head.state == kHasText;
      *text = std::move(kept);
    }
  }
  std::fclose(f);
  return ok;
}

// Temporary file, then rename: a reader sees the old entry or the new one.
// Failing to keep the text costs only the time to extract it again.
void WriteEntry(const std::string& dir, const std::string& path, uint64_t sum, const std::string& text, bool hasText) {
  std::error_code error;
  fs::create_directories(dir, error);
  std::string temp = dir + "/" + kTempPrefix + "XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return;
  }
  EntryHead head{};
  std::memcpy(head.magic, kMagic, sizeof kMagic);
  head.sum = sum;
  head.length = text.size();
  head.state = hasText ? kHasText : kNoText;
  bool ok = std::fwrite(&head, sizeof head, 1, f) == 1 &&
            (text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size());
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

}  // namespace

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
  const long offset = static_cast<long>(record.bodyOffset);
  const size_t size = static_cast<size_t>(record.size);
  unsigned char start[kSampleBytes];
  const size_t head = std::min(size, kSampleBytes);
  if (!ReadAt(folderStream, offset, start, head)) return false;
  if (!kvr::documents::MayBeDocument(start, head)) return false;

  unsigned char end[kSampleBytes];
  const size_t tail = std::min(size, kSampleBytes);
  if (!ReadAt(folderStream, offset + static_cast<long>(size - tail), end, tail)) return false;
  const uint64_t sum = Fnv1a(end, tail, Fnv1a(start, head, 0xCBF29CE484222325ull) ^ size);

  struct stat folder {};
  const std::string dir = TextCacheDirectory();
  std::string path;
  if (!dir.empty() && fstat(fileno(folderStream), &folder) == 0) {
    char name[128];
    std::snprintf(name, sizeof name, "%s%llx-%llx-%lx-%zx", kEntryPrefix, static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino), offset, size);
    path = dir + "/" + name;
    bool hasText = false;
    if (ReadEntry(path, sum, text, &hasText)) return hasText;
  }
  if (!extract) return false;

  kvr::documents::Document document;
  const bool read = kvr::documents::ReadDocumentAt(folderStream, offset, size, true, &document);
  const bool hasText = read && !document.text.empty();
  // A document its reader fails on is kept as such, so that it is not tried at every Find.
  if (!path.empty()) WriteEntry(dir, path, sum, hasText ? document.text : std::string(), hasText);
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
  return true;
}

}  // namespace kvr::retrieve
