#include "platform/unicode_text.h"

// ICU's C interface: its headers give the functions' types (and the names
// with ICU's version in them); the functions are looked up when the first
// text needs them, since most commands never handle a Unicode text and
// loading ICU costs every process that links it.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system_library.h"
#include "platform/text_codec.h"

namespace kvr::text {

namespace {

#define KVR_ICU_ENTRY_POINTS(X)                                                                                 \
  X(u_isUWhiteSpace) X(u_isWhitespace) X(u_foldCase) X(u_charType) X(u_getIntPropertyValue)                    \
  X(u_getBinaryPropertySet) X(u_hasBinaryProperty) X(u_strFoldCase) X(u_countChar32) X(u_strFromUTF8WithSub) \
  X(u_strToUTF8WithSub) X(unorm2_getNFCInstance) X(unorm2_getNFDInstance) X(unorm2_isNormalized)             \
  X(unorm2_normalize) X(unorm2_getDecomposition) X(uset_open) X(uset_close) X(uset_closeOver)                 \
  X(uset_removeAllStrings) X(uset_getItemCount) X(uset_getItem)
#define KVR_NAME_OF(name) #name
#define KVR_ICU_NAME(name) KVR_NAME_OF(name)  // the name with the version: u_foldCase_72
#define KVR_ICU_MEMBER(name) decltype(&::name) name = nullptr;
#define KVR_ICU_FIND(name) library.Find(KVR_ICU_NAME(name), &name);

struct IcuEntries {
  KVR_ICU_ENTRY_POINTS(KVR_ICU_MEMBER)
  explicit IcuEntries(kvr::host::SystemLibrary& library) { KVR_ICU_ENTRY_POINTS(KVR_ICU_FIND) }
};

// ICU's common library, as this program was built against it. Without it no
// Unicode text can be read or searched: a command that needs one says why
// and ends rather than answer wrongly.
const IcuEntries& LoadIcu() {
  static kvr::host::SystemLibrary library("libicuuc.so." U_ICU_VERSION_SHORT);
  static const IcuEntries entries(library);
  if (!library.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: Unicode text cannot be handled: %s\n", program_invocation_short_name,
                 library.error().c_str());
    std::_Exit(EXIT_FAILURE);
  }
  return entries;
}

// Asked for every character a search folds: once loaded, a plain load.
std::atomic<const IcuEntries*> g_icu{nullptr};

const IcuEntries& Icu() {
  const IcuEntries* icu = g_icu.load(std::memory_order_acquire);
  if (icu == nullptr) {
    icu = &LoadIcu();
    g_icu.store(icu, std::memory_order_release);
  }
  return *icu;
}

// UTF-16 for ICU, in room that is not cleared before ICU writes it: a text
// may be megabytes long, and room asked for as the worst case is only
// touched as far as it is written.
class Utf16 {
 public:
  explicit Utf16(size_t room)
      : room_(static_cast<int32_t>(std::max<size_t>(room, 1))),
        units_(std::make_unique_for_overwrite<UChar[]>(static_cast<size_t>(room_))) {}
  UChar* data() { return units_.get(); }
  const UChar* data() const { return units_.get(); }
  int32_t room() const { return room_; }
  int32_t length() const { return length_; }
  void SetLength(int32_t length) { length_ = length; }
  // This text followed by more units.
  Utf16 Then(const UChar* more, int32_t count) const {
    Utf16 joined(static_cast<size_t>(length_) + static_cast<size_t>(count));
    std::copy(data(), data() + length_, joined.data());
    std::copy(more, more + count, joined.data() + length_);
    joined.SetLength(length_ + count);
    return joined;
  }

 private:
  int32_t room_;
  std::unique_ptr<UChar[]> units_;
  int32_t length_ = 0;
};

Utf16 FromUtf8(std::string_view utf8) {
  // An ill-formed sequence becomes U+FFFD; never more UTF-16 units than UTF-8 bytes.
  Utf16 out(utf8.size());
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  Icu().u_strFromUTF8WithSub(out.data(), out.room(), &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                             0xFFFD, nullptr, &error);
  out.SetLength(U_SUCCESS(error) ? length : 0);
  return out;
}

std::string ToUtf8(const Utf16& s) {
  // A UTF-16 unit gives at most 3 bytes.
  const size_t room = static_cast<size_t>(s.length()) * 3 + 1;
  const auto bytes = std::make_unique_for_overwrite<char[]>(room);
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  Icu().u_strToUTF8WithSub(bytes.get(), static_cast<int32_t>(room), &length, s.data(), s.length(), 0xFFFD, nullptr,
                           &error);
  return U_SUCCESS(error) ? std::string(bytes.get(), static_cast<size_t>(length)) : std::string();
}

const UNormalizer2* NfcNormalizer() {
  static const UNormalizer2* nfc = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* n = Icu().unorm2_getNFCInstance(&error);
    return U_SUCCESS(error) ? n : nullptr;
  }();
  return nfc;  // ICU's own data: present wherever the library is
}

// Room of three units a unit, which NFC and a full case folding never pass;
// asked again with what ICU says it needs all the same.
template <typename Transform>
Utf16 Transformed(Utf16 s, Transform transform) {
  Utf16 out(static_cast<size_t>(s.length()) * 3 + 1);
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = transform(s, out, &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out = Utf16(static_cast<size_t>(n));
    error = U_ZERO_ERROR;
    n = transform(s, out, &error);
  }
  if (U_FAILURE(error)) return s;
  out.SetLength(n);
  return out;
}

Utf16 Normalized(Utf16 s) {
  const UNormalizer2* nfc = NfcNormalizer();
  if (nfc == nullptr) return s;
  UErrorCode error = U_ZERO_ERROR;
  if (Icu().unorm2_isNormalized(nfc, s.data(), s.length(), &error) && U_SUCCESS(error)) return s;
  return Transformed(std::move(s), [nfc](const Utf16& in, Utf16& out, UErrorCode* status) {
    return Icu().unorm2_normalize(nfc, in.data(), in.length(), out.data(), out.room(), status);
  });
}

Utf16 FoldedCase(Utf16 s) {
  return Transformed(std::move(s), [](const Utf16& in, Utf16& out, UErrorCode* status) {
    return Icu().u_strFoldCase(out.data(), out.room(), in.data(), in.length(), U_FOLD_CASE_DEFAULT, status);
  });
}

int32_t CountCodePoints(const Utf16& s) { return Icu().u_countChar32(s.data(), s.length()); }

uint32_t CategoryMask(char32_t cp) { return U_MASK(Icu().u_charType(static_cast<UChar32>(cp))); }

bool IsSpace(char32_t cp) { return Icu().u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

// Each code point of a set's ranges; its strings are left out.
template <typename Each>
void ForEachInRanges(const USet* set, Each each) {
  const IcuEntries& icu = Icu();
  const int32_t items = icu.uset_getItemCount(set);
  for (int32_t i = 0; i < items; ++i) {
    UChar32 first = 0, last = 0;
    UErrorCode error = U_ZERO_ERROR;
    if (icu.uset_getItem(set, i, &first, &last, nullptr, 0, &error) != 0) continue;  // a string
    for (UChar32 c = first; c <= last; ++c) each(c);
  }
}

// For each character that stands in the full case folding of another beside
// more, those others (s: ß, ẞ, ﬅ, ﬆ...), of the characters that change when
// folded. Those are all among the characters that change when case mapped,
// a set ICU builds several times faster; the test of the first is asked
// only of the few whose folding is longer.
const std::unordered_map<char32_t, std::vector<char32_t>>& LongerFoldings() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, std::vector<char32_t>>;
    const IcuEntries& icu = Icu();
    UErrorCode error = U_ZERO_ERROR;
    const USet* mapped = icu.u_getBinaryPropertySet(UCHAR_CHANGES_WHEN_CASEMAPPED, &error);
    if (U_FAILURE(error)) return m;
    ForEachInRanges(mapped, [&](UChar32 c) {
      UChar one[U16_MAX_LENGTH];
      int32_t length = 0;
      U16_APPEND_UNSAFE(one, length, c);
      UChar folded[32];
      UErrorCode foldError = U_ZERO_ERROR;
      const int32_t n = icu.u_strFoldCase(folded, 32, one, length, U_FOLD_CASE_DEFAULT, &foldError);
      if (U_FAILURE(foldError) || n > 32 || icu.u_countChar32(folded, n) < 2) return;
      if (!icu.u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) return;
      for (int32_t i = 0; i < n;) {
        UChar32 part = 0;
        U16_NEXT(folded, i, n, part);
        auto& sources = (*m)[static_cast<char32_t>(part)];
        if (std::find(sources.begin(), sources.end(), static_cast<char32_t>(c)) == sources.end()) {
          sources.push_back(static_cast<char32_t>(c));
        }
      }
    });
    return m;
  }();
  return *map;
}

}  // namespace

char32_t NextCodePoint(std::string_view utf8, size_t* pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  auto i = static_cast<int32_t>(*pos);
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  *pos = static_cast<size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void AppendUtf8(std::string& out, char32_t cp) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(bytes, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  if (error) {
    n = 0;
    U8_APPEND_UNSAFE(bytes, n, 0xFFFD);
  }
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

size_t Utf8TextCheck::Take(const unsigned char* data, size_t size, bool last) {
  size_t i = 0;
  while (i < size && !failed_) {
#if defined(__SSE2__)
    // Most of a text is ASCII: 16 bytes at a time until one is 80h or more, or NUL.
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const auto other = static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      if (other != 0) {
        i += static_cast<size_t>(__builtin_ctz(other));
        break;
      }
      i += 16;
    }
    if (i == size) break;
#endif
    if (data[i] < 0x80) {
      if (data[i] == 0) failed_ = true;  // a NUL: binary, not text
      ++i;
      continue;
    }
    // A sequence is taken from a window of at most 4 bytes, as long as the
    // text's end allows; one the next piece may finish waits for it.
    if (!last && size - i < 4) break;
    UChar32 c = 0;
    int32_t j = 0;  // U8_NEXT works on 32-bit indexes
    const auto window = static_cast<int32_t>(std::min<size_t>(4, size - i));
    U8_NEXT(data + i, j, window, c);
    if (c < 0) {
      failed_ = true;
      break;
    }
    multiByte_ = true;
    i += static_cast<size_t>(j);
  }
  return failed_ ? size : i;
}

bool IsUtf8Text(const unsigned char* data, size_t size) {
  Utf8TextCheck check;
  check.Take(data, size, true);
  return check.IsText();
}

std::string Nfc(std::string_view utf8) { return ToUtf8(Normalized(FromUtf8(utf8))); }

std::string CollapseSpaces(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool space = false;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      ++i;
      if (b == ' ' || (b >= '\t' && b <= '\r')) {
        if (!space) out += ' ';
        space = true;
      } else {
        out += static_cast<char>(b);
        space = false;
      }
      continue;
    }
    const size_t at = i;
    const char32_t c = NextCodePoint(utf8, &i);
    if (IsSpace(c)) {
      if (!space) out += ' ';
      space = true;
    } else {
      out.append(utf8.substr(at, i - at));
      space = false;
    }
  }
  return out;
}

std::string SearchForm(std::string_view utf8, bool matchCase) {
  Utf16 s = Normalized(FromUtf8(utf8));
  if (!matchCase) s = Normalized(FoldedCase(std::move(s)));
  return CollapseSpaces(ToUtf8(s));
}

std::vector<std::string> CaseVariants(char32_t folded) {
  const auto point = static_cast<UChar32>(folded);
  if (IsSpace(folded) || (CategoryMask(folded) & U_GC_M_MASK) != 0) return {};
  const IcuEntries& icu = Icu();
  USet* set = icu.uset_open(point, point);
  icu.uset_closeOver(set, USET_CASE_INSENSITIVE);
  icu.uset_removeAllStrings(set);
  std::vector<std::string> variants;
  ForEachInRanges(set, [&](UChar32 c) {
    std::string one;
    AppendUtf8(one, static_cast<char32_t>(c));
    variants.push_back(one);
  });
  icu.uset_close(set);
  return variants;
}

std::vector<std::string> FoldSources(char32_t folded) {
  std::vector<std::string> sources;
  const auto& map = LongerFoldings();
  auto add = [&](char32_t of) {
    if (const auto found = map.find(of); found != map.end()) {
      for (const char32_t c : found->second) {
        std::string one;
        AppendUtf8(one, c);
        sources.push_back(one);
      }
    }
  };
  add(folded);
  // A composed letter can also come of a folding's last letter and a mark
  // after it (ß and an acute fold to s, s and the acute, which compose to
  // ś): what holds its base letter holds it too.
  const IcuEntries& icu = Icu();
  UErrorCode error = U_ZERO_ERROR;
  if (const UNormalizer2* nfd = icu.unorm2_getNFDInstance(&error); U_SUCCESS(error)) {
    UChar decomposed[32];  // a character's decomposition is at most 18 code points
    const int32_t length =
        icu.unorm2_getDecomposition(nfd, static_cast<UChar32>(folded), decomposed, 32, &error);
    if (U_SUCCESS(error) && length > 0) {
      UChar32 base = 0;
      U16_GET(decomposed, 0, 0, length, base);
      add(static_cast<char32_t>(base));
      // And a case variant of the base that the marks do not compose with
      // in the text (ſ and an acute, which fold to ś).
      const UChar* marks = decomposed + U16_LENGTH(base);
      const int32_t markUnits = length - U16_LENGTH(base);
      for (const std::string& variant : CaseVariants(static_cast<char32_t>(base))) {
        if (CountCodePoints(Normalized(FromUtf8(variant).Then(marks, markUnits))) > 1) sources.push_back(variant);
      }
    }
  }
  return sources;
}

size_t CountCharacters(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool IsWhitespace(char32_t cp) { return IsSpace(cp); }

char32_t FoldSimple(char32_t cp) {
  return static_cast<char32_t>(Icu().u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

bool FoldsToMore(char32_t cp) {
  static const auto* sources = [] {
    auto* set = new std::unordered_set<char32_t>;
    for (const auto& [folded, from] : LongerFoldings()) set->insert(from.begin(), from.end());
    return set;
  }();
  return cp >= 0x80 && sources->count(cp) != 0;
}

bool StaysComposed(char32_t cp) {
  return cp < 0x300 || Icu().u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NFC_QUICK_CHECK) == UNORM_YES;
}

bool IsMark(char32_t cp) { return (CategoryMask(cp) & U_GC_M_MASK) != 0; }

bool IsBreakingSpace(char32_t cp) { return Icu().u_isWhitespace(static_cast<UChar32>(cp)) != 0; }

unsigned char FoldAnsiByte(unsigned char byte) {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      t[static_cast<size_t>(b)] = static_cast<unsigned char>(b);
      const char c = static_cast<char>(b);
      const std::string utf8 = AnsiToUtf8(std::string_view(&c, 1));
      size_t pos = 0;
      const char32_t cp = NextCodePoint(utf8, &pos);
      const auto folded = static_cast<char32_t>(Icu().u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
      if (folded == cp) continue;
      std::string back;
      AppendUtf8(back, folded);
      // Only a small form the code page has (µ's is Greek, and stays µ).
      if (AnsiCarries(back)) t[static_cast<size_t>(b)] = static_cast<unsigned char>(Utf8ToAnsi(back)[0]);
    }
    return t;
  }();
  return table[byte];
}

void FoldAnsi(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(FoldAnsiByte(static_cast<unsigned char>(*text)));
}

}  // namespace kvr::text
