#include "retrieve/search_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/text_codec.h"
#include "platform/unicode_text.h"
#include "store/document_list.h"

namespace kvr::retrieve {

namespace {

constexpr unsigned char kLineFeed = 0x0A;

#if defined(__x86_64__)
// Whether the processor has AVX2 and the system saves its registers, asked on
// the first search: the compiler's __builtin_cpu_supports would link a
// constructor that asks the processor about every feature at every start
// (each question a trap to the hypervisor on a virtual machine).
bool Avx2() {
  static const bool avx2 = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kSavesXmmAndYmm = 0x6;
    if ((low & kSavesXmmAndYmm) != kSavesXmmAndYmm) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
  }();
  return avx2;
}
#endif

inline bool Printable(unsigned char b) { return static_cast<unsigned char>(b - 0x20) < 0x5F; }
inline bool Skipped(unsigned char b) { return !Printable(b) && b != kLineFeed; }
inline unsigned char Lower(unsigned char b) {
  return static_cast<unsigned char>(b + (static_cast<unsigned char>(b - 'A') < 26 ? 0x20 : 0));
}

// Roughly how often a byte turns up in letters and notes, per ten thousand
// (capitals, when the case is matched, mostly begin sentences): the scan
// looks for the pattern's rarest pair of bytes, so that few places need a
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

// The pair of neighbours a scan for the pattern looks for (its first
// index), or length when the pattern has no pair.
size_t PairOf(const SearchPattern& pattern) {
  if (pattern.length < 2) return pattern.length;
  if (pattern.pair >= 0 && static_cast<size_t>(pattern.pair) + 1 < pattern.length) {
    return static_cast<size_t>(pattern.pair);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.text);
  size_t best = 0;
  long bestProduct = -1;
  for (size_t i = 0; i + 1 < pattern.length; ++i) {
    const long product = static_cast<long>(Frequency(p[i], pattern.matchCase)) * Frequency(p[i + 1], pattern.matchCase);
    if (bestProduct < 0 || product < bestProduct) {
      bestProduct = product;
      best = i;
    }
  }
  return best;
}

// The run rule over a stretch of text in memory (an area): an occurrence of
// the pattern among the bytes a run may hold, at column c of its line
// (counting those bytes from 0), lies inside a run exactly when
// c mod 254 + length <= 255. Candidates are found 32 or 16 bytes at a time:
// the pattern's rarer byte of its rarest pair of neighbours, next to the
// other one (or to a byte a run skips). From each the pattern is checked
// backwards and forwards over the bytes as they are, skipping what a run
// skips, so nothing is folded or copied.
class Matcher {
 public:
  explicit Matcher(const SearchPattern& pattern)
      : needle_(reinterpret_cast<const unsigned char*>(pattern.text)), length_(pattern.length), fold_(!pattern.matchCase) {
    // The anchor is the rarer byte of the pattern's rarest pair of
    // neighbours, the other one its neighbour.
    auto frequency = [&](size_t i) { return static_cast<long>(Frequency(needle_[i], pattern.matchCase)); };
    const size_t pair = PairOf(pattern);
    if (pair + 1 < length_) {
      const bool first = frequency(pair) <= frequency(pair + 1);
      anchor_ = first ? pair : pair + 1;
      step_ = first ? 1 : -1;
    }
    anchor0_ = needle_[anchor_];
    fold0_ = FoldBit(anchor0_);
    if (step_ != 0) {
      neighbour_ = needle_[static_cast<size_t>(static_cast<ptrdiff_t>(anchor_) + step_)];
      fold1_ = FoldBit(neighbour_);
    }
  }

  // The state carried from one area of a text to the next: the area begins
  // with the carried bytes, which are all printable, at this column.
  struct Position {
    unsigned long long column = 0;
  };

  // Asked of Search by a scan that does not know yet whether its text will
  // be matched by the runs or as Unicode: a hit counts at once only where it
  // holds under both, which the text's bytes around it tell; any other hit
  // is only noted (loose), and the search goes on.
  struct Settle {
    size_t from = 0;  // the area's first byte as the text has it (after the carried ones)
    bool loose = false;
  };

  // True when the area holds a hit. An area that is not the text's last may
  // end inside an occurrence; that occurrence begins within its last
  // length - 1 printable bytes after its last line feed, which the caller
  // carries in front of the next area (Carry), so it is found there.
  bool Search(const unsigned char* area, size_t n, bool last, Position& position, Settle* settle = nullptr) const {
    size_t cursor = 0;  // the column is known at this byte of the area
    unsigned long long column = position.column;
    // Where the pair stands nearly everywhere (a run of one letter, say)
    // checking each place could cost up to the pattern's length a byte; past
    // this much work (bytes looked at, and a little for each place) the area
    // is searched the plain way instead.
    size_t budget = n / 2 + 4096;
    bool dense = false;
    auto hit = [&](size_t i) {
      size_t work = 8;
      size_t start = 0;
      const bool match = Check(area, n, i, &start, &work);
      if (work > budget) {
        dense = true;
        return true;  // stops the loops
      }
      budget -= work;
      if (!match) return false;
      if (start < cursor) {  // starts never go back; reckoned afresh if they did
        cursor = 0;
        column = position.column;
      }
      column = ColumnAfter(area, cursor, start, column);
      cursor = start;
      if (column % (kRunLength - 1) + length_ > static_cast<size_t>(kRunLength)) return false;
      if (settle == nullptr || HoldsAsUnicode(area, n, start, settle->from)) return true;
      settle->loose = true;
      return false;
    };
    auto any = [&] {
      size_t i = 0;
      if (n > 0 && step_ < 0) {  // the vector loop reads the byte before
        if (Candidate(area, n, 0) && hit(0)) return true;
        i = 1;
      }
#if defined(__SSE2__)
      // Few candidates are gathered at first, so that a hit near the start is
      // found without looking further; more at a time as the area goes on.
      for (size_t want = 1; n - i > kChunk; want = std::min(2 * want, kFoundRoom - kChunk)) {
        size_t found[kFoundRoom];
        const size_t count = Candidates(area, n, want, &i, found);
        for (size_t k = 0; k < count; ++k) {
          if (hit(found[k])) return true;
        }
      }
#endif
      for (; i < n; ++i) {
        if (Candidate(area, n, i) && hit(i)) return true;
      }
      return false;
    };
    if (any()) {
      if (!dense) return true;
      if (Compacted(area, n, position.column)) {
        if (settle == nullptr) return true;
        settle->loose = true;  // where, the plain way does not tell
      }
      cursor = 0;
      column = position.column;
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
  static constexpr size_t kChunk = 64;
  static constexpr size_t kFoundRoom = 256;

  // b | 20h is the letter in either case; anything else must be the same.
  unsigned char FoldBit(unsigned char b) const { return fold_ && b >= 'a' && b <= 'z' ? 0x20 : 0; }

  // Whether byte i can be where the anchor of an occurrence stands: the
  // anchor, beside its neighbour or a byte a run skips (or the area's edge).
  bool Candidate(const unsigned char* area, size_t n, size_t i) const {
    if ((area[i] | fold0_) != anchor0_) return false;
    if (step_ == 0) return true;
    const ptrdiff_t j = static_cast<ptrdiff_t>(i) + step_;
    if (j < 0 || static_cast<size_t>(j) >= n) return true;
    const unsigned char b = area[j];
    return (b | fold1_) == neighbour_ || Skipped(b);
  }

#if defined(__x86_64__)
  // Lanes of the 32 bytes from at that can be candidates, as below.
  __attribute__((target("avx2"), always_inline)) inline __m256i WideLanes(
      const unsigned char* at, const __m256i& fold0, const __m256i& anchor, const __m256i& fold1,
      const __m256i& neighbour, const __m256i& space, const __m256i& lastPrintable) const {
    const __m256i anchors =
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), fold0), anchor);
    if (step_ == 0) return anchors;
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + step_));
    const __m256i t = _mm256_sub_epi8(w, space);
    const __m256i printable = _mm256_cmpeq_epi8(_mm256_min_epu8(t, lastPrintable), t);
    const __m256i same = _mm256_cmpeq_epi8(_mm256_or_si256(w, fold1), neighbour);
    return _mm256_andnot_si256(_mm256_andnot_si256(same, printable), anchors);
  }

  // Candidates in 32-byte lanes, where the processor has them.
  __attribute__((target("avx2"))) size_t WideCandidates(const unsigned char* area, size_t n, size_t want, size_t* i,
                                                        size_t* found) const {
    size_t count = 0;
    const __m256i fold0 = _mm256_set1_epi8(static_cast<char>(fold0_));
    const __m256i anchor = _mm256_set1_epi8(static_cast<char>(anchor0_));
    const __m256i fold1 = _mm256_set1_epi8(static_cast<char>(fold1_));
    const __m256i neighbour = _mm256_set1_epi8(static_cast<char>(neighbour_));
    const __m256i space = _mm256_set1_epi8(0x20), lastPrintable = _mm256_set1_epi8(0x7E - 0x20);
    for (size_t at = *i; n - at > kChunk && count < want; at += kChunk, *i = at) {
      const __m256i a = WideLanes(area + at, fold0, anchor, fold1, neighbour, space, lastPrintable);
      const __m256i b = WideLanes(area + at + 32, fold0, anchor, fold1, neighbour, space, lastPrintable);
      if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) continue;
      count = Gather(at,
                     static_cast<unsigned long long>(static_cast<unsigned>(_mm256_movemask_epi8(a))) |
                         static_cast<unsigned long long>(static_cast<unsigned>(_mm256_movemask_epi8(b))) << 32,
                     found, count);
    }
    return count;
  }
#endif

#if defined(__SSE2__)
  // The candidates from byte *i on, in chunks of 64 bytes while more than
  // 64 are left, until at least want are found (want <= kFoundRoom - 64);
  // *i moves past the chunks seen.
  size_t Candidates(const unsigned char* area, size_t n, size_t want, size_t* i, size_t* found) const {
#if defined(__x86_64__)
    if (Avx2()) return WideCandidates(area, n, want, i, found);
#endif
    size_t count = 0;
    const __m128i fold0 = _mm_set1_epi8(static_cast<char>(fold0_));
    const __m128i anchor = _mm_set1_epi8(static_cast<char>(anchor0_));
    const __m128i fold1 = _mm_set1_epi8(static_cast<char>(fold1_));
    const __m128i neighbour = _mm_set1_epi8(static_cast<char>(neighbour_));
    const __m128i space = _mm_set1_epi8(0x20), lastPrintable = _mm_set1_epi8(0x7E - 0x20);
    auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + at)); };
    // Lanes of the 16 bytes from at that can be candidates. A neighbour that
    // is not printable lets the anchor through (a line feed among them, which
    // the check then turns down).
    auto lanes = [&](size_t at) {
      const __m128i anchors = _mm_cmpeq_epi8(_mm_or_si128(load(at), fold0), anchor);
      if (step_ == 0) return anchors;
      const __m128i w = load(static_cast<size_t>(static_cast<ptrdiff_t>(at) + step_));
      const __m128i t = _mm_sub_epi8(w, space);
      const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(t, lastPrintable), t);
      const __m128i same = _mm_cmpeq_epi8(_mm_or_si128(w, fold1), neighbour);
      return _mm_andnot_si128(_mm_andnot_si128(same, printable), anchors);
    };
    for (size_t at = *i; n - at > kChunk && count < want; at += kChunk, *i = at) {
      const __m128i a = lanes(at), b = lanes(at + 16), c = lanes(at + 32), d = lanes(at + 48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
      count = Gather(at,
                     static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                         static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                         static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                         static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48,
                     found, count);
    }
    return count;
  }

  // Adds the bytes of a chunk that mask marks to found.
  static size_t Gather(size_t at, unsigned long long mask, size_t* found, size_t count) {
    for (; mask != 0; mask &= mask - 1) found[count++] = at + static_cast<size_t>(__builtin_ctzll(mask));
    return count;
  }
#endif

  // The area searched the plain way: the bytes a run keeps (folded unless
  // the case is matched) copied a slice at a time into a scratch block, the
  // last length - 1 of one slice carried in front of the next, and searched
  // with memmem, whose time does not grow with the pattern's length.
  bool Compacted(const unsigned char* area, size_t n, unsigned long long column) const {
    constexpr size_t kSlice = 4096;
    unsigned char block[kPatternRoom + kSlice];
    unsigned char* const slice = block + kPatternRoom;
    size_t carried = 0;
    long long sliceAt = 0;  // position among the kept bytes of the scratch's first byte
    // Where the current line begins among them: before the area's start when
    // the area begins inside a line.
    long long lineStart = -static_cast<long long>(column);
    for (size_t from = 0; from < n;) {
      const size_t take = std::min(kSlice, n - from);
      size_t kept = 0;
      for (size_t j = 0; j < take; ++j) {
        const unsigned char b = area[from + j];
        slice[kept] = fold_ ? Lower(b) : b;
        kept += static_cast<size_t>(Printable(b) || b == kLineFeed);
      }
      from += take;
      unsigned char* const scratch = slice - carried;
      const size_t length = carried + kept;
      size_t tracked = carried;  // line starts are known up to here
      for (size_t at = 0; length - at >= length_;) {
        const auto* found = static_cast<const unsigned char*>(memmem(scratch + at, length - at, needle_, length_));
        if (found == nullptr) break;
        at = static_cast<size_t>(found - scratch);
        // An occurrence that begins in the carried bytes has no line end
        // between its start and theirs, so the line start known holds for it.
        if (at > tracked) {
          if (const void* lf = memrchr(scratch + tracked, kLineFeed, at - tracked)) {
            lineStart = sliceAt + (static_cast<const unsigned char*>(lf) - scratch) + 1;
          }
          tracked = at;
        }
        const auto c = static_cast<unsigned long long>(sliceAt + static_cast<long long>(at) - lineStart);
        if (c % (kRunLength - 1) + length_ <= static_cast<size_t>(kRunLength)) return true;
        ++at;
      }
      if (const void* lf = memrchr(scratch + tracked, kLineFeed, length - tracked)) {
        lineStart = sliceAt + (static_cast<const unsigned char*>(lf) - scratch) + 1;
      }
      const size_t keep = std::min(length_ - 1, length);
      std::memmove(slice - keep, scratch + length - keep, keep);
      sliceAt += static_cast<long long>(length - keep);
      carried = keep;
    }
    return false;
  }

  bool Same(unsigned char b, size_t k) const { return (fold_ ? Lower(b) : b) == needle_[k]; }

  // Whether the hit beginning at byte start, in text that is ASCII up to the
  // area's end, is a hit of the Unicode rule too, however the text goes on:
  // its bytes stand together (nothing skipped, nothing carried), so its
  // search form is the pattern's, and the byte after it is ASCII, which keeps
  // its last character from composing with a mark that follows. Whitespace
  // next to it only merges with its own spaces.
  bool HoldsAsUnicode(const unsigned char* area, size_t n, size_t start, size_t from) const {
    if (start < from || n - start <= length_ || area[start + length_] >= 0x80) return false;
    return CountPrintable(area + start, length_) == length_;
  }

  // Whether the pattern stands around its anchor at byte i, skipped bytes
  // left out; *start is then the byte where it begins. One that runs off the
  // area's end is not here: either the text ends there, or the area is not
  // the last and the occurrence is carried into the next.
  // *work grows by the bytes looked at.
  bool Check(const unsigned char* area, size_t n, size_t i, size_t* start, size_t* work) const {
    // The side away from the neighbour first: the neighbour has been seen.
    if (step_ < 0) return Ahead(area, n, i, work) && Behind(area, i, start, work);
    return Behind(area, i, start, work) && Ahead(area, n, i, work);
  }

  // The pattern before the anchor, back to *start.
  bool Behind(const unsigned char* area, size_t i, size_t* start, size_t* work) const {
    size_t at = i;
    bool match = true;
    for (size_t k = anchor_; k > 0;) {
      if (at == 0) {  // the area begins at the text's start or after what was carried
        match = false;
        break;
      }
      const unsigned char b = area[--at];
      if (!Printable(b)) {
        if (b == kLineFeed) {
          match = false;
          break;
        }
        continue;
      }
      if (!Same(b, --k)) {
        match = false;
        break;
      }
    }
    *work += i - at;
    *start = at;
    return match;
  }

  // The pattern after the anchor.
  bool Ahead(const unsigned char* area, size_t n, size_t i, size_t* work) const {
    size_t at = i;
    bool match = true;
    for (size_t k = anchor_ + 1; k < length_;) {
      if (++at == n) {
        match = false;
        break;
      }
      const unsigned char b = area[at];
      if (!Printable(b)) {
        if (b == kLineFeed) {
          match = false;
          break;
        }
        continue;
      }
      if (!Same(b, k++)) {
        match = false;
        break;
      }
    }
    *work += at - i;
    return match;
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
  int step_ = 0;  // where the neighbour stands: -1, +1, or 0 for none
  unsigned char anchor0_ = 0, fold0_ = 0;
  unsigned char neighbour_ = 0, fold1_ = 0;
};

// pread, again where a signal cut it short.
ssize_t ReadPiece(int fd, unsigned char* into, size_t size, long long offset) {
  ssize_t got = 0;
  do {
    got = pread(fd, into, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool WideHasHighByte(const unsigned char* p, size_t n) {
  const auto* v = reinterpret_cast<const __m256i*>(p);
  __m256i any = _mm256_setzero_si256();
  size_t i = 0;
  for (; n - i >= 128; i += 128, v += 4) {
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                               _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3))));
  }
  unsigned tail = 0;
  for (; i < n; ++i) tail |= p[i];
  return _mm256_movemask_epi8(any) != 0 || (tail & 0x80) != 0;
}
#endif

// Every piece of a stored text is looked over for such a byte before it is
// searched, so this runs over every byte a search reads.
bool HasHighByte(const unsigned char* p, size_t n) {
#if defined(__x86_64__)
  if (Avx2()) return WideHasHighByte(p, n);
#endif
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    any |= word;
  }
  for (; i < n; ++i) any |= p[i];
  return (any & 0x8080808080808080ull) != 0;
}

bool FieldContains(const char* field, const SearchPattern& pattern) {
  char copy[64];
  std::snprintf(copy, sizeof copy, "%s", field);
  if (!pattern.matchCase) kvr::text::FoldAnsi(copy);
  return std::strstr(copy, pattern.index) != nullptr;
}

// --- Unicode texts

// How often a character stands in texts, for choosing the probe: the
// letter table for ASCII, one middling figure for every other character.
int CharacterFrequency(char32_t c) { return c < 0x80 ? Frequency(static_cast<unsigned char>(c), false) : 300; }

// The pattern's probes: in a case-matched search its longest stretch
// without whitespace, as it stands. Folded, the case variants of its rarest
// pair of neighbours whose variants tell their place, else those of its
// rarest character with the characters whose folding holds it.
size_t FindBytes(std::string_view text, const std::string& needle, size_t at);

// How often the probes stand in a sample of the texts.
size_t CountIn(std::string_view sample, const std::vector<std::string>& probes) {
  size_t count = 0;
  for (const std::string& probe : probes) {
    for (size_t at = FindBytes(sample, probe, 0); at != std::string_view::npos; at = FindBytes(sample, probe, at + 1)) ++count;
  }
  return count;
}

void ChooseProbes(SearchPattern& pattern, std::string_view sample = {}) {
  pattern.probes.clear();
  const std::string& form = pattern.unicode;
  std::u32string& points = pattern.points;
  points.clear();
  std::vector<size_t> starts;
  for (size_t at = 0; at < form.size();) {
    starts.push_back(at);
    points.push_back(kvr::text::NextCodePoint(form, &at));
  }
  starts.push_back(form.size());
  const size_t n = points.size();
  auto setProbe = [&](size_t first, size_t count) {
    pattern.probeBefore = first;
    pattern.probeAfter = n - first - count;
  };
  if (pattern.matchCase) {
    size_t best = 0, bestLength = 0;
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && points[j] != U' ') ++j;
      if (j - i > bestLength) {
        best = i;
        bestLength = j - i;
      }
      i = j + 1;
    }
    if (bestLength == 0) return;
    pattern.probes = {form.substr(starts[best], starts[best + bestLength] - starts[best])};
    setProbe(best, bestLength);
    return;
  }
  constexpr size_t kMostProbes = 16;
  std::vector<std::vector<std::string>> variants(n);
  std::vector<bool> tells(n);
  for (size_t i = 0; i < n; ++i) {
    variants[i] = kvr::text::CaseVariants(points[i]);
    tells[i] = !variants[i].empty() && kvr::text::FoldSources(points[i]).empty();
  }
  // The rarest pair: by how often it stands in the sample, then by the
  // letters' frequencies.
  auto pairProbes = [&](size_t i) {
    std::vector<std::string> probes;
    for (const std::string& a : variants[i]) {
      for (const std::string& b : variants[i + 1]) probes.push_back(a + b);
    }
    return probes;
  };
  long bestCost = -1;
  size_t bestSeen = 0;
  size_t bestPair = n;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!tells[i] || !tells[i + 1] || variants[i].size() * variants[i + 1].size() > kMostProbes) continue;
    const long cost = static_cast<long>(CharacterFrequency(points[i])) * CharacterFrequency(points[i + 1]);
    const size_t seen = sample.empty() ? 0 : CountIn(sample, pairProbes(i));
    if (bestCost < 0 || seen < bestSeen || (seen == bestSeen && cost < bestCost)) {
      bestCost = cost;
      bestSeen = seen;
      bestPair = i;
    }
  }
  if (bestPair < n) {
    pattern.probes = pairProbes(bestPair);
    setProbe(bestPair, 2);
    return;
  }
  size_t bestOne = n;
  for (size_t i = 0; i < n; ++i) {
    if (variants[i].empty()) continue;
    if (bestOne == n || CharacterFrequency(points[i]) < CharacterFrequency(points[bestOne])) bestOne = i;
  }
  if (bestOne == n) return;
  pattern.probes = variants[bestOne];
  for (std::string& source : kvr::text::FoldSources(points[bestOne])) pattern.probes.push_back(std::move(source));
  setProbe(bestOne, 1);
}

// Whether the character at at is whitespace; *next is set past it.
bool IsSpaceAt(std::string_view text, size_t at, size_t* next) {
  *next = at;
  return kvr::text::IsWhitespace(kvr::text::NextCodePoint(text, next));
}

size_t UnitsBackOnly(std::string_view text, size_t at, size_t count);
size_t UnitsAheadOnly(std::string_view text, size_t at, size_t count);

size_t StartOfCharacter(std::string_view text, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

bool MarkAt(std::string_view text, size_t at) {
  size_t next = at;
  return at < text.size() && kvr::text::IsMark(kvr::text::NextCodePoint(text, &next));
}

// Moves back over count units of text (a character, or a run of whitespace),
// and then to the letter that the marks there belong to, so that the stretch
// composes as it does in the whole text.
size_t UnitsBack(std::string_view text, size_t at, size_t count) {
  at = UnitsBackOnly(text, at, count);
  while (at > 0 && MarkAt(text, at)) at = StartOfCharacter(text, at - 1);
  return at;
}

size_t UnitsBackOnly(std::string_view text, size_t at, size_t count) {
  while (at > 0 && count > 0) {
    size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t next = start;
    const bool space = IsSpaceAt(text, start, &next);
    at = start;
    if (space) {
      // the whole run is one unit
      while (at > 0) {
        size_t before = at - 1;
        while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
        size_t after = before;
        if (!IsSpaceAt(text, before, &after)) break;
        at = before;
      }
    }
    --count;
  }
  return at;
}

size_t UnitsAhead(std::string_view text, size_t at, size_t count) {
  at = UnitsAheadOnly(text, at, count);
  // The marks after the stretch's last letter belong with it.
  while (MarkAt(text, at)) kvr::text::NextCodePoint(text, &at);
  return at;
}

size_t UnitsAheadOnly(std::string_view text, size_t at, size_t count) {
  while (at < text.size() && count > 0) {
    size_t next = at;
    const bool space = IsSpaceAt(text, at, &next);
    at = next;
    if (space) {
      while (at < text.size()) {
        size_t after = at;
        if (!IsSpaceAt(text, at, &after)) break;
        at = after;
      }
    }
    --count;
  }
  return at;
}

// What a direct look at a candidate tells: the pattern stands there, it does
// not, or the letters there fold or compose in a way only folding the
// stretch settles (a mark, a letter whose folding is longer).
enum class Look { Match, NoMatch, Unsure };

// One character of the text against the form's character wanted, as the
// whole text's search form would hold it.
Look Compare(char32_t c, char32_t wanted, bool matchCase) {
  if (c < 0x80) {
    const auto folded = static_cast<char32_t>(matchCase ? c : Lower(static_cast<unsigned char>(c)));
    return folded == wanted ? Look::Match : Look::NoMatch;
  }
  // The form's characters are folded already: the same letter folds to itself.
  if (c == wanted) return kvr::text::IsMark(c) ? Look::Unsure : Look::Match;
  if (kvr::text::IsMark(c) || kvr::text::IsMark(wanted) || (!matchCase && kvr::text::FoldsToMore(c))) return Look::Unsure;
  const char32_t folded = matchCase ? c : kvr::text::FoldSimple(c);
  if (folded != wanted) return Look::NoMatch;
  return kvr::text::StaysComposed(folded) ? Look::Match : Look::Unsure;
}

bool IsAsciiSpace(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsTextSpace(char32_t c) { return c < 0x80 ? IsAsciiSpace(c) : kvr::text::IsWhitespace(c); }

// The pattern's characters from the probe on, forwards from byte at.
Look LookAhead(std::string_view text, size_t at, const SearchPattern& pattern) {
  const std::u32string& want = pattern.points;
  for (size_t k = pattern.probeBefore; k < want.size();) {
    if (at >= text.size()) return Look::NoMatch;
    const char32_t c = kvr::text::NextCodePoint(text, &at);
    if (IsTextSpace(c)) {
      if (want[k] != U' ') return Look::NoMatch;
      while (at < text.size()) {
        size_t next = at;
        if (!IsTextSpace(kvr::text::NextCodePoint(text, &next))) break;
        at = next;
      }
      ++k;
      continue;
    }
    if (want[k] == U' ') return Look::NoMatch;
    const Look look = Compare(c, want[k], pattern.matchCase);
    if (look != Look::Match) {
      // A mark after the letter could compose with it in the form.
      if (look == Look::NoMatch && at < text.size()) {
        size_t next = at;
        if (kvr::text::IsMark(kvr::text::NextCodePoint(text, &next))) return Look::Unsure;
      }
      return look;
    }
    ++k;
  }
  // A mark after the last letter belongs with it.
  if (at < text.size()) {
    size_t next = at;
    if (kvr::text::IsMark(kvr::text::NextCodePoint(text, &next))) return Look::Unsure;
  }
  return Look::Match;
}

// The pattern's characters before the probe, backwards from byte at.
Look LookBehind(std::string_view text, size_t at, const SearchPattern& pattern) {
  const std::u32string& want = pattern.points;
  auto previous = [&](size_t* where) {
    size_t start = StartOfCharacter(text, *where - 1);
    size_t next = start;
    const char32_t c = kvr::text::NextCodePoint(text, &next);
    *where = start;
    return c;
  };
  for (size_t k = pattern.probeBefore; k > 0;) {
    if (at == 0) return Look::NoMatch;
    const char32_t c = previous(&at);
    if (IsTextSpace(c)) {
      if (want[k - 1] != U' ') return Look::NoMatch;
      while (at > 0) {
        size_t before = at;
        if (!IsTextSpace(previous(&before))) break;
        at = before;
      }
      --k;
      continue;
    }
    if (want[k - 1] == U' ') return Look::NoMatch;
    if (kvr::text::IsMark(c)) return Look::Unsure;
    const Look look = Compare(c, want[k - 1], pattern.matchCase);
    if (look != Look::Match) return look;
    --k;
  }
  return Look::Match;
}

// The first place of needle in the text from at, or npos: candidates where
// its first and last bytes both stand, 32 (else 16) places at a time, each
// checked whole. memmem's byte loop for short needles costs several times more.
#if defined(__x86_64__)
// True with *at the place when found; else *at is where the vector loop
// stopped, the last few places still to be looked at.
__attribute__((target("avx2"))) bool WideFind(const char* text, size_t n, const char* needle, size_t m, size_t* at) {
  // A letter's lead byte is shared by its whole script (D0h by most of the
  // Cyrillic): the byte after it tells more.
  const size_t lead = m > 2 && static_cast<unsigned char>(needle[0]) >= 0xC0 ? 1 : 0;
  const __m256i first = _mm256_set1_epi8(needle[lead]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  for (size_t i = *at; i + m - 1 + 32 <= n; i += 32, *at = i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + lead));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + m - 1));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t place = i + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(text + place, needle, m) == 0) {
        *at = place;
        return true;
      }
    }
  }
  return false;
}
#endif

size_t FindBytes(std::string_view text, const std::string& needle, size_t at) {
  const size_t n = text.size(), m = needle.size();
  if (m == 0 || m > n || at > n - m) return std::string_view::npos;
  const char* t = text.data();
#if defined(__x86_64__)
  if (Avx2() && WideFind(t, n, needle.data(), m, &at)) return at;
#endif
  const void* found = memmem(t + at, n - at, needle.data(), m);
  return found == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(found) - t);
}

// The first place from at where any of the probes stands, all of one length
// m, in one pass over the text: candidates where one of their bytes at the
// anchor and one of their last bytes stand, 32 places at a time, each
// checked against every probe. *which is set to the probe found. False when
// the probes do not suit one pass (lengths differ, too many anchor bytes);
// *place is npos when none stands.
constexpr size_t kMostAnchors = 4;

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t WideFindAny(const char* text, size_t n, const std::vector<std::string>& probes,
                                                   size_t m, size_t lead, const unsigned char* first, size_t firsts,
                                                   const unsigned char* last, size_t lasts, size_t* at) {
  __m256i a[kMostAnchors], b[kMostAnchors];
  for (size_t k = 0; k < firsts; ++k) a[k] = _mm256_set1_epi8(static_cast<char>(first[k]));
  for (size_t k = 0; k < lasts; ++k) b[k] = _mm256_set1_epi8(static_cast<char>(last[k]));
  for (size_t i = *at; i + m - 1 + 32 <= n; i += 32, *at = i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + lead));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + m - 1));
    __m256i hx = _mm256_cmpeq_epi8(x, a[0]), hy = _mm256_cmpeq_epi8(y, b[0]);
    for (size_t k = 1; k < firsts; ++k) hx = _mm256_or_si256(hx, _mm256_cmpeq_epi8(x, a[k]));
    for (size_t k = 1; k < lasts; ++k) hy = _mm256_or_si256(hy, _mm256_cmpeq_epi8(y, b[k]));
    for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(hx, hy))); mask != 0; mask &= mask - 1) {
      const size_t place = i + static_cast<size_t>(__builtin_ctz(mask));
      for (size_t p = 0; p < probes.size(); ++p) {
        if (std::memcmp(text + place, probes[p].data(), m) == 0) {
          *at = place;
          return p;
        }
      }
    }
  }
  return probes.size();
}
#endif

bool FindAnyProbe(std::string_view text, const std::vector<std::string>& probes, size_t at, size_t* place,
                  size_t* which) {
  *place = std::string_view::npos;
  if (probes.size() < 2) return false;
  const size_t m = probes[0].size();
  bool leadBytes = m > 2;
  for (const std::string& probe : probes) {
    if (probe.size() != m) return false;
    leadBytes = leadBytes && static_cast<unsigned char>(probe[0]) >= 0xC0;
  }
  if (m < 2) return false;
  // As in WideFind: a letter's lead byte tells less than the byte after it.
  const size_t lead = leadBytes ? 1 : 0;
  unsigned char first[kMostAnchors], last[kMostAnchors];
  size_t firsts = 0, lasts = 0;
  auto note = [](unsigned char byte, unsigned char* set, size_t* count) {
    if (std::find(set, set + *count, byte) != set + *count) return true;
    if (*count == kMostAnchors) return false;
    set[(*count)++] = byte;
    return true;
  };
  for (const std::string& probe : probes) {
    if (!note(static_cast<unsigned char>(probe[lead]), first, &firsts) ||
        !note(static_cast<unsigned char>(probe[m - 1]), last, &lasts)) {
      return false;
    }
  }
  const size_t n = text.size();
  if (m > n || at > n - m) return true;
#if defined(__x86_64__)
  if (Avx2()) {
    const size_t p = WideFindAny(text.data(), n, probes, m, lead, first, firsts, last, lasts, &at);
    if (p < probes.size()) {
      *place = at;
      *which = p;
      return true;
    }
  }
#endif
  // The places the vector loop left, or all of them.
  for (; at + m <= n; ++at) {
    for (size_t p = 0; p < probes.size(); ++p) {
      if (std::memcmp(text.data() + at, probes[p].data(), m) == 0) {
        *place = at;
        *which = p;
        return true;
      }
    }
  }
  return true;
}

bool FormHolds(std::string_view text, const SearchPattern& pattern) {
  const std::string form = kvr::text::SearchForm(text, pattern.matchCase);
  return memmem(form.data(), form.size(), pattern.unicode.data(), pattern.unicode.size()) != nullptr;
}

}  // namespace

void FoldLower(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(Lower(static_cast<unsigned char>(*text)));
}

SearchPattern MakePattern(const char* typed, bool matchCase) {
  SearchPattern pattern;
  std::snprintf(pattern.text, sizeof pattern.text, "%s", typed);
  pattern.matchCase = matchCase;
  std::memcpy(pattern.index, pattern.text, sizeof pattern.index);
  if (!matchCase) {
    FoldLower(pattern.text);
    kvr::text::FoldAnsi(pattern.index);
  }
  pattern.length = std::strlen(pattern.text);
  for (size_t i = 0; i < pattern.length; ++i) {
    if (!Printable(static_cast<unsigned char>(pattern.text[i]))) pattern.printable = false;
  }
  pattern.unicode = kvr::text::SearchForm(kvr::text::AnsiToUtf8(pattern.index), matchCase);
  ChooseProbes(pattern);
  return pattern;
}

SearchPattern MakeUnicodePattern(const char* utf8, bool matchCase) {
  std::string_view typed(utf8);
  // At most as many characters as the field holds.
  size_t at = 0;
  for (int n = 0; n < kPatternRoom - 1 && at < typed.size(); ++n) kvr::text::NextCodePoint(typed, &at);
  typed = typed.substr(0, at);
  const std::string ansi = kvr::text::Utf8ToAnsi(typed);
  const bool carried = kvr::text::AnsiCarries(typed);
  SearchPattern pattern = MakePattern(ansi.c_str(), matchCase);
  if (!carried) {
    pattern.printable = false;  // no old text holds it
    pattern.indexCarried = false;
  }
  pattern.unicode = kvr::text::SearchForm(typed, matchCase);
  ChooseProbes(pattern);
  return pattern;
}

void ChooseUnicodeProbes(SearchPattern& pattern, std::string_view sample) { ChooseProbes(pattern, sample); }

bool UnicodeTextContains(std::string_view text, const SearchPattern& pattern) {
  if (pattern.unicode.empty()) return true;
  if (pattern.probes.empty()) return FormHolds(text, pattern);
  // Each place a probe stands is checked by folding the stretch around it,
  // wide enough for the pattern however its characters fold; where the
  // places are so many that this costs more than the whole text, the whole
  // text is folded once instead.
  size_t budget = 4 * text.size() + 65536;
  enum class Place { Holds, Not, WholeText };
  auto check = [&](size_t place, size_t probeSize) {
    // Most places are settled letter by letter; the rest by folding the stretch.
    const Look ahead = LookAhead(text, place, pattern);
    const Look look = ahead == Look::NoMatch ? ahead : (ahead == Look::Match ? LookBehind(text, place, pattern) : ahead);
    if (look == Look::Match) return Place::Holds;
    if (look == Look::NoMatch) return Place::Not;
    const size_t from = UnitsBack(text, place, pattern.probeBefore + 2);
    const size_t to = UnitsAhead(text, place + probeSize, pattern.probeAfter + 2);
    if (to - from > budget) return Place::WholeText;
    budget -= to - from;
    return FormHolds(text.substr(from, to - from), pattern) ? Place::Holds : Place::Not;
  };
  // The case variants of one pair, of one length, are looked for together.
  size_t place = 0, which = 0;
  if (FindAnyProbe(text, pattern.probes, 0, &place, &which)) {
    while (place != std::string_view::npos) {
      const Place found = check(place, pattern.probes[which].size());
      if (found == Place::Holds) return true;
      if (found == Place::WholeText) return FormHolds(text, pattern);
      FindAnyProbe(text, pattern.probes, place + 1, &place, &which);
    }
    return false;
  }
  for (const std::string& probe : pattern.probes) {
    for (size_t at = 0; at + probe.size() <= text.size();) {
      place = FindBytes(text, probe, at);
      if (place == std::string_view::npos) break;
      at = place + 1;
      const Place found = check(place, probe.size());
      if (found == Place::Holds) return true;
      if (found == Place::WholeText) return FormHolds(text, pattern);
    }
  }
  return false;
}

void ChoosePair(SearchPattern& pattern, const unsigned char* sample, size_t size) {
  if (pattern.length < 2) return;
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.text);
  const size_t pairs = pattern.length - 1;
  std::vector<bool> wanted(1u << 16);
  for (size_t i = 0; i < pairs; ++i) wanted[static_cast<size_t>(p[i]) << 8 | p[i + 1]] = true;
  std::vector<size_t> counts(pairs);
  const bool fold = !pattern.matchCase;
  for (size_t j = 0; j + 1 < size; ++j) {
    const unsigned char a = fold ? Lower(sample[j]) : sample[j];
    const unsigned char b = fold ? Lower(sample[j + 1]) : sample[j + 1];
    if (!wanted[static_cast<size_t>(a) << 8 | b]) continue;
    for (size_t i = 0; i < pairs; ++i) counts[i] += static_cast<size_t>(p[i] == a && p[i + 1] == b);
  }
  auto product = [&](size_t i) {
    return static_cast<long>(Frequency(p[i], pattern.matchCase)) * Frequency(p[i + 1], pattern.matchCase);
  };
  size_t best = 0;
  for (size_t i = 1; i < pairs; ++i) {
    if (counts[i] < counts[best] || (counts[i] == counts[best] && product(i) < product(best))) best = i;
  }
  pattern.pair = static_cast<int>(best);
}

bool IndexContains(const DocumentRecord& record, const SearchPattern& pattern) {
  if (!pattern.indexCarried) return false;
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
    // Left as it comes: every byte is written before it is read, and memory
    // untouched until then is mapped by the thread that scans with it.
    : pieceSize_(std::max<size_t>(pieceSize, 1)), buffer_(new unsigned char[kPatternRoom + pieceSize_]) {}

bool TextScan::Contains(int fd, long long offset, long long size, const SearchPattern& pattern) {
  return Scan(fd, offset, size, pattern, false, nullptr);
}

bool TextScan::Scan(int fd, long long offset, long long size, const SearchPattern& pattern, bool watchHigh,
                    bool* high) {
  const bool started = fd == startFd_ && offset == startOffset_;
  startOffset_ = -1;
  if (pattern.length == 0 && !watchHigh) return true;
  if ((!pattern.printable && !watchHigh) || size <= 0 || offset < 0) return false;
  const Matcher matcher(pattern);
  Matcher::Position position;
  unsigned char* const piece = buffer_.get() + kPatternRoom;
  size_t carried = 0;
  size_t want = std::min(kScanFirstPiece, pieceSize_);
  bool found = false;
  for (unsigned long long left = static_cast<unsigned long long>(size); left > 0;) {
    const auto asked = static_cast<size_t>(std::min<unsigned long long>(want, left));
    // The first piece may be in the buffer already, as ReadStart asked for it.
    const ssize_t got = started && left == static_cast<unsigned long long>(size) ? startGot_
                                                                                   : ReadPiece(fd, piece, asked, offset);
    if (got <= 0) break;
    left -= static_cast<unsigned long long>(got);
    offset += got;
    want = pieceSize_;
    if (watchHigh && HasHighByte(piece, static_cast<size_t>(got))) {
      *high = true;
      return false;
    }
    if (pattern.length == 0) {
      found = true;
      continue;  // only looking for a byte from 80h now
    }
    const size_t n = carried + static_cast<size_t>(got);
    // While the text may yet prove to be UTF-8, a hit that might not be one
    // by the Unicode rule waits for the end; the search goes on for one that
    // is a hit either way.
    Matcher::Settle settle{carried, false};
    if (pattern.printable && matcher.Search(piece - carried, n, left == 0, position, watchHigh ? &settle : nullptr)) {
      return true;
    }
    found = found || settle.loose;
    carried = matcher.Carry(piece - carried, n, piece, position);
  }
  return found;
}

const unsigned char* TextScan::ReadStart(int fd, long long offset, long long size, size_t* got) {
  unsigned char* const piece = buffer_.get() + kPatternRoom;
  // As much as Scan asks for first.
  const auto asked = static_cast<size_t>(std::clamp<long long>(size, 0, static_cast<long long>(std::min(kScanFirstPiece, pieceSize_))));
  startGot_ = asked == 0 || offset < 0 ? 0 : ReadPiece(fd, piece, asked, offset);
  startFd_ = fd;
  startOffset_ = offset;
  *got = static_cast<size_t>(std::max<ssize_t>(startGot_, 0));
  return piece;
}

bool TextScan::ContainsStored(int fd, long long offset, long long size, const SearchPattern& pattern) {
  if (size <= 0 || static_cast<unsigned long long>(size) > kvr::text::kMaxUtf8TextBytes) {
    return Contains(fd, offset, size, pattern);
  }
  bool high = false;
  const bool hit = Scan(fd, offset, size, pattern, true, &high);
  if (!high) return hit;
  // A byte from 80h: a UTF-8 text, or a Windows-1252 one, as the whole says.
  std::vector<unsigned char> whole(static_cast<size_t>(size));
  size_t have = 0;
  while (have < whole.size()) {
    const ssize_t got = ReadPiece(fd, whole.data() + have, whole.size() - have, offset + static_cast<long long>(have));
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  whole.resize(have);
  if (kvr::text::IsUtf8Text(whole.data(), whole.size())) {
    return UnicodeTextContains(kvr::text::Nfc(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size())),
                               pattern);
  }
  return TextContainsBuffer(whole.data(), whole.size(), pattern);
}

}  // namespace kvr::retrieve
