#include "retrieve/search_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/document_list.h"

namespace kvr::retrieve {

namespace {

constexpr unsigned char kLineFeed = 0x0A;

inline bool Printable(unsigned char b) { return static_cast<unsigned char>(b - 0x20) < 0x5F; }
inline unsigned char Lower(unsigned char b) {
  return static_cast<unsigned char>(b + (static_cast<unsigned char>(b - 'A') < 26 ? 0x20 : 0));
}

// Roughly how often a byte turns up in letters and notes, per ten thousand:
// the scan looks for the pattern's rarest byte, so that few places need a
// closer look.
int Frequency(unsigned char b, bool matchCase) {
  static const short kLetters[26] = {820, 150, 280, 430, 1270, 220, 200, 610, 700, 15, 80,  400, 240,
                                     670, 750, 190, 10,  600,  630, 910, 280, 100, 240, 15, 200, 7};
  if (b >= 'a' && b <= 'z') return kLetters[b - 'a'];
  if (b >= 'A' && b <= 'Z') return matchCase ? kLetters[b - 'A'] / 20 : kLetters[b - 'A'];
  if (b == ' ') return 1800;
  if (b == '.' || b == ',') return 100;
  if (b >= '0' && b <= '9') return 50;
  return 20;
}

size_t CountPrintable(const unsigned char* p, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += static_cast<size_t>(Printable(p[i]));
  return count;
}

// The first b in [p, end) with b | 20h == lower, that is the letter in
// either case; end when there is none.
const unsigned char* FindEitherCase(const unsigned char* p, const unsigned char* end, unsigned char lower) {
#if defined(__SSE2__)
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i want = _mm_set1_epi8(static_cast<char>(lower));
  auto hits = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, bit), want)));
  };
  for (; end - p >= 64; p += 64) {
    const unsigned a = hits(p), b = hits(p + 16), c = hits(p + 32), d = hits(p + 48);
    if ((a | b | c | d) != 0) {
      const unsigned long long mask = a | (b << 16) | (static_cast<unsigned long long>(c) << 32) |
                                      (static_cast<unsigned long long>(d) << 48);
      return p + __builtin_ctzll(mask);
    }
  }
#endif
  for (; p < end; ++p) {
    if ((*p | 0x20) == lower) return p;
  }
  return end;
}

// The run rule over a stretch of text in memory (an area): an occurrence of
// the pattern among the bytes a run may hold, at column c of its line
// (counting those bytes from 0), lies inside a run exactly when
// c mod 254 + length <= 255. Candidates are the places of the pattern's
// rarest byte; from each the pattern is checked backwards and forwards over
// the bytes as they are, skipping what a run skips, so nothing is copied.
class Matcher {
 public:
  explicit Matcher(const SearchPattern& pattern)
      : needle_(reinterpret_cast<const unsigned char*>(pattern.text)), length_(pattern.length), fold_(!pattern.matchCase) {
    int best = 1 << 30;
    for (size_t i = 0; i < length_; ++i) {
      const int f = Frequency(needle_[i], pattern.matchCase);
      if (f < best) {
        best = f;
        anchor_ = i;
      }
    }
    anchorByte_ = needle_[anchor_];
    eitherCase_ = fold_ && anchorByte_ >= 'a' && anchorByte_ <= 'z';
  }

  // The state carried from one area of a text to the next: the area begins
  // with the carried bytes, which are all printable, at this column.
  struct Position {
    unsigned long long column = 0;
  };

  // True when the area holds a hit. An area that is not the text's last may
  // end inside an occurrence; that occurrence begins within its last
  // length - 1 printable bytes after its last line feed, which the caller
  // carries in front of the next area (Carry), so it is found there.
  bool Search(const unsigned char* area, size_t n, bool last, Position& position) const {
    const unsigned char* const end = area + n;
    size_t cursor = 0;  // the column is known at this byte of the area
    unsigned long long column = position.column;
    for (const unsigned char* at = area;; ++at) {
      at = Next(at, end);
      if (at == end) break;
      const size_t i = static_cast<size_t>(at - area);
      size_t start = 0;
      const Outcome outcome = Check(area, n, i, &start);
      if (outcome == kRunsOff && !last) continue;
      if (outcome != kMatch) continue;
      if (start < cursor) {  // starts never go back; reckoned afresh if they did
        cursor = 0;
        column = position.column;
      }
      column = ColumnAfter(area, cursor, start, column);
      cursor = start;
      if (column % (kRunLength - 1) + length_ <= static_cast<size_t>(kRunLength)) return true;
    }
    if (!last) position.column = ColumnAfter(area, cursor, n, column);
    return false;
  }

  // Copies the printable bytes after the area's last line feed, at most
  // length - 1 of them, to just before carryEnd; returns how many, and sets
  // the column to that of the first.
  size_t Carry(const unsigned char* area, size_t n, unsigned char* carryEnd, Position& position) const {
    unsigned char kept[kPatternRoom];
    size_t count = 0;
    for (size_t i = n; i > 0 && count + 1 < length_;) {
      const unsigned char b = area[--i];
      if (b == kLineFeed) break;
      if (Printable(b)) kept[count++] = b;
    }
    for (size_t j = 0; j < count; ++j) carryEnd[-1 - static_cast<ptrdiff_t>(j)] = kept[j];
    position.column -= count;
    return count;
  }

 private:
  enum Outcome { kMatch, kNoMatch, kRunsOff };

  const unsigned char* Next(const unsigned char* at, const unsigned char* end) const {
    if (eitherCase_) return FindEitherCase(at, end, anchorByte_);
    const void* found = std::memchr(at, anchorByte_, static_cast<size_t>(end - at));
    return found != nullptr ? static_cast<const unsigned char*>(found) : end;
  }

  bool Same(unsigned char b, size_t k) const { return (fold_ ? Lower(b) : b) == needle_[k]; }

  // Whether the pattern stands around its anchor at byte i, skipped bytes
  // left out; *start is then the byte where it begins.
  Outcome Check(const unsigned char* area, size_t n, size_t i, size_t* start) const {
    size_t at = i;
    for (size_t k = anchor_; k > 0;) {
      if (at == 0) return kNoMatch;  // the area begins at the text's start or after what was carried
      const unsigned char b = area[--at];
      if (!Printable(b)) {
        if (b == kLineFeed) return kNoMatch;
        continue;
      }
      if (!Same(b, --k)) return kNoMatch;
    }
    *start = at;
    at = i;
    for (size_t k = anchor_ + 1; k < length_;) {
      if (++at == n) return kRunsOff;
      const unsigned char b = area[at];
      if (!Printable(b)) {
        if (b == kLineFeed) return kNoMatch;
        continue;
      }
      if (!Same(b, k++)) return kNoMatch;
    }
    return kMatch;
  }

  // The column at byte to, from the column at byte from (from <= to).
  static unsigned long long ColumnAfter(const unsigned char* area, size_t from, size_t to, unsigned long long column) {
    if (to == from) return column;
    if (const void* lf = memrchr(area + from, kLineFeed, to - from)) {
      from = static_cast<size_t>(static_cast<const unsigned char*>(lf) - area) + 1;
      column = 0;
    }
    return column + CountPrintable(area + from, to - from);
  }

  const unsigned char* needle_;
  size_t length_;
  bool fold_;
  size_t anchor_ = 0;
  unsigned char anchorByte_ = 0;
  bool eitherCase_ = false;
};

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

bool TextContainsBuffer(const unsigned char* data, size_t size, const SearchPattern& pattern) {
  if (pattern.length == 0) return true;  // even an empty text ends with a run to test
  if (!pattern.printable || size == 0) return false;
  Matcher::Position position;
  return Matcher(pattern).Search(data, size, true, position);
}

TextScan::TextScan(size_t pieceSize)
    : pieceSize_(std::max<size_t>(pieceSize, 1)), buffer_(kPatternRoom + pieceSize_) {}

bool TextScan::Contains(int fd, long long offset, long long size, const SearchPattern& pattern) {
  if (pattern.length == 0) return true;
  if (!pattern.printable || size <= 0 || offset < 0) return false;
  const Matcher matcher(pattern);
  Matcher::Position position;
  unsigned char* const piece = buffer_.data() + kPatternRoom;
  size_t carried = 0;
  size_t want = std::min(kScanFirstPiece, pieceSize_);
  for (unsigned long long left = static_cast<unsigned long long>(size); left > 0;) {
    const auto asked = static_cast<size_t>(std::min<unsigned long long>(want, left));
    ssize_t got = 0;
    do {
      got = pread(fd, piece, asked, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    left -= static_cast<unsigned long long>(got);
    offset += got;
    const size_t n = carried + static_cast<size_t>(got);
    if (matcher.Search(piece - carried, n, left == 0, position)) return true;
    carried = matcher.Carry(piece - carried, n, piece, position);
    want = pieceSize_;
  }
  return false;
}

}  // namespace kvr::retrieve
