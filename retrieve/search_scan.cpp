#include "retrieve/search_scan.h"

#include <algorithm>
#include <cstring>

#include "store/document_list.h"

namespace kvr::retrieve {

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;

inline bool Printable(unsigned char b) { return static_cast<unsigned char>(b - 0x20) < 0x5F; }
inline unsigned char Lower(unsigned char b) {
  return static_cast<unsigned char>(b + (static_cast<unsigned char>(b - 'A') < 26 ? 0x20 : 0));
}

// One pass over a block as read: folds it in place when asked, and says
// whether it holds a byte that must be dropped before matching. A carriage
// return just before a line feed may stay: no match can reach across it, and
// it stands after every character of its line.
bool FoldAndCheck(unsigned char* p, size_t n, bool fold) {
  if (fold) {
    for (size_t i = 0; i < n; ++i) p[i] = Lower(p[i]);
  }
  size_t dropped = 0;
  for (size_t i = 0; i < n; ++i) dropped += static_cast<size_t>(!Printable(p[i]) & (p[i] != kLineFeed));
  if (dropped == 0) return false;
  size_t harmless = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    harmless += static_cast<size_t>((p[i] == kCarriageReturn) & (p[i + 1] == kLineFeed));
  }
  return dropped != harmless;
}

// Keeps the printable bytes and the line feeds, in place.
size_t DropSkipped(unsigned char* p, size_t n) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    p[kept] = b;
    kept += static_cast<size_t>(Printable(b) | (b == kLineFeed));
  }
  return kept;
}

bool FieldContains(const char* field, const SearchPattern& pattern) {
  char copy[64];
  std::snprintf(copy, sizeof copy, "%s", field);
  if (!pattern.matchCase) FoldLower(copy);
  return std::strstr(copy, pattern.text) != nullptr;
}

}  // namespace

void FoldLower(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(Lower(static_cast<unsigned char>(*text)));
}

SearchPattern MakePattern(const char* typed, bool matchCase) {
  SearchPattern pattern;
  std::snprintf(pattern.text, sizeof pattern.text, "%s", typed);
  pattern.matchCase = matchCase;
  if (!matchCase) FoldLower(pattern.text);
  pattern.length = std::strlen(pattern.text);
  for (size_t i = 0; i < pattern.length; ++i) {
    if (!Printable(static_cast<unsigned char>(pattern.text[i]))) pattern.printable = false;
  }
  return pattern;
}

bool IndexContains(const DocumentRecord& record, const SearchPattern& pattern) {
  return FieldContains(record.storedName, pattern) || FieldContains(record.to, pattern) ||
         FieldContains(record.from, pattern) || FieldContains(record.subject, pattern);
}

TextScan::TextScan(size_t blockSize)
    : blockSize_(std::max<size_t>(blockSize, 1)), buffer_(kPatternRoom + blockSize_) {}

// The text is matched as one stream of the bytes a run may hold, with the
// line feeds kept as line ends. A run is a window of 255 characters of a line
// starting at a multiple of 254, so an occurrence at column c (counted from 0
// in its line) lies inside a run exactly when c mod 254 + length <= 255.
// The last length - 1 bytes of a block are carried in front of the next one,
// so an occurrence across two blocks is found once.
bool TextScan::Contains(FILE* stream, long offset, long size, const SearchPattern& pattern) {
  if (pattern.length == 0) return true;  // even an empty text ends with a run to test
  if (!pattern.printable || size <= 0) return false;
  if (std::fseek(stream, offset, SEEK_SET) != 0) return false;

  const size_t m = pattern.length;
  const auto* needle = reinterpret_cast<const unsigned char*>(pattern.text);
  unsigned char* const block = buffer_.data() + kPatternRoom;
  size_t carried = 0;
  unsigned long long areaAt = 0;     // stream position of the area's first byte
  unsigned long long lineStart = 0;  // stream position where the current line begins
  unsigned long long left = static_cast<unsigned long long>(size);
  while (left > 0) {
    const size_t got = std::fread(block, 1, static_cast<size_t>(std::min<unsigned long long>(blockSize_, left)), stream);
    if (got == 0) break;
    left -= got;
    const size_t n = FoldAndCheck(block, got, !pattern.matchCase) ? DropSkipped(block, got) : got;

    unsigned char* const area = block - carried;
    const size_t length = carried + n;
    size_t tracked = carried;  // line starts are known up to here
    for (size_t from = 0; length - from >= m;) {
      const auto* found = static_cast<const unsigned char*>(memmem(area + from, length - from, needle, m));
      if (found == nullptr) break;
      const size_t at = static_cast<size_t>(found - area);
      // An occurrence that begins in the carried bytes has no line end
      // between its start and theirs, so the line start known holds for it.
      if (at > tracked) {
        if (const void* lf = memrchr(area + tracked, kLineFeed, at - tracked)) {
          lineStart = areaAt + static_cast<size_t>(static_cast<const unsigned char*>(lf) - area) + 1;
        }
        tracked = at;
      }
      const unsigned long long column = areaAt + at - lineStart;
      if (column % (kRunLength - 1) + m <= static_cast<size_t>(kRunLength)) return true;
      from = at + 1;
    }
    if (const void* lf = memrchr(area + tracked, kLineFeed, length - tracked)) {
      lineStart = areaAt + static_cast<size_t>(static_cast<const unsigned char*>(lf) - area) + 1;
    }
    const size_t keep = std::min(m - 1, length);
    std::memmove(block - keep, area + length - keep, keep);
    areaAt += length - keep;
    carried = keep;
  }
  return false;
}

bool TextContainsBuffer(const unsigned char* data, size_t size, const SearchPattern& pattern) {
  if (size == 0) return pattern.length == 0;
  FILE* stream = fmemopen(const_cast<unsigned char*>(data), size, "rb");
  if (stream == nullptr) return false;
  TextScan scan;
  const bool found = scan.Contains(stream, 0, static_cast<long>(size), pattern);
  std::fclose(stream);
  return found;
}

}  // namespace kvr::retrieve
