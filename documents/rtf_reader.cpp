// RTF: the \info group's \title, \author and \subject, and the text without
// its control words. A small reader of its own, one pass with groups on a
// stack of bounded depth; the code pages of its bytes are ICU's.
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents/readers.h"

namespace kvr::documents::internal {

namespace {

// Groups nested deeper than this share their parent's state.
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxWord = 32;
constexpr int kMaxDigits = 10;
constexpr unsigned kBudgetCheckEvery = 1u << 16;
constexpr int kWindowsLatin1 = 1252;

enum class Target { Text, Title, Author, Subject, None };

struct GroupState {
  Target target = Target::Text;
  bool skipped = false;    // a destination that holds no text: nothing inside it is read
  bool info = false;       // inside \info, where the fields are
  bool fontTable = false;  // inside \fonttbl
  bool upr = false;        // an \upr group: its ANSI copy is skipped, its \ud read
  int skipAfterUnicode = 1;  // \ucN
  int font = -1;             // \fN in effect; -1: the default font
};

// Destinations whose contents are not the document's text.
constexpr const char* kSkipped[] = {
    "colortbl", "stylesheet", "pict", "object", "objdata", "header", "footer", "headerl", "headerr", "headerf",
    "footerl", "footerr", "footerf", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl",
    "themedata", "colorschememapping", "datastore", "latentstyles", "fldinst", "bkmkstart", "bkmkend", "filetbl",
    "pgdsctbl", "operator", "keywords", "comment", "doccomm", "company", "manager", "category", "hlinkbase",
    "private", "nonshppict", "userprops", "docvar", "xe", "tc", "txe", "protusertbl"};

struct Symbol {
  const char* word;
  const char* utf8;
};
constexpr Symbol kSymbols[] = {
    {"par", "\n"},  {"line", "\n"},         {"sect", "\n"},         {"page", "\n"},        {"row", "\n"},
    {"nestrow", "\n"}, {"tab", "\t"},       {"cell", "\t"},         {"nestcell", "\t"},    {"emdash", "\u2014"},
    {"endash", "\u2013"}, {"bullet", "\u2022"}, {"lquote", "\u2018"}, {"rquote", "\u2019"}, {"ldblquote", "\u201C"},
    {"rdblquote", "\u201D"}, {"emspace", " "}, {"enspace", " "},    {"qmspace", " "}};

// The Windows code page of a font's \fcharset; 0 where the document's own
// code page (\ansicpg) holds: the ANSI, default and symbol character sets,
// and unknown ones.
int CharsetCodePage(long charset) {
  static const std::map<long, int> pages = {
      {77, 10000}, {128, 932},  {129, 949},  {134, 936}, {136, 950}, {161, 1253}, {162, 1254},
      {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {254, 437},
      {255, 850}};
  const auto found = pages.find(charset);
  return found == pages.end() ? 0 : found->second;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ICU's converters by Windows code page, opened as they are first needed.
class CodePages {
 public:
  ~CodePages() {
    for (auto& [page, converter] : open_) {
      if (converter != nullptr) ucnv_close(converter);
    }
  }
  // The bytes in that code page as UTF-8; bytes it does not define become U+FFFD.
  std::string ToUtf8(int page, const std::string& bytes) {
    UConverter* converter = Converter(page);
    if (converter == nullptr) converter = Converter(kWindowsLatin1);
    std::string out;
    if (converter == nullptr) return out;
    ucnv_reset(converter);
    const char* source = bytes.data();
    const char* end = source + bytes.size();
    UErrorCode error = U_ZERO_ERROR;
    while (source < end && U_SUCCESS(error)) {
      const UChar32 cp = ucnv_getNextUChar(converter, &source, end, &error);
      if (U_FAILURE(error)) break;
      AppendCodePoint(out, cp);
    }
    return out;
  }

 private:
  UConverter* Converter(int page) {
    const auto found = open_.find(page);
    if (found != open_.end()) return found->second;
    UConverter* converter = nullptr;
    const std::string number = std::to_string(page);
    for (const std::string& name : {page == 10000 ? std::string("macintosh") : "windows-" + number, "ibm-" + number}) {
      UErrorCode error = U_ZERO_ERROR;
      converter = ucnv_open(name.c_str(), &error);
      if (U_SUCCESS(error) && converter != nullptr) break;
      if (converter != nullptr) ucnv_close(converter);
      converter = nullptr;
    }
    open_[page] = converter;
    return converter;
  }

  std::map<int, UConverter*> open_;
};

class RtfReader {
 public:
  RtfReader(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out)
      : p_(data), end_(data + size), wantText_(wantText), budget_(budget), out_(out) {}

  bool Run() {
    unsigned steps = 0;
    while (p_ < end_) {
      if (++steps % kBudgetCheckEvery == 0 && budget_.Expired()) return false;
      const unsigned char c = *p_++;
      if (c == '{') {
        Flush();
        Open();
      } else if (c == '}') {
        Flush();
        if (!Close()) break;  // the document's own group has ended
      } else if (c == '\\') {
        Control();
      } else if (c != '\r' && c != '\n') {
        groupStart_ = false;
        Byte(c);
      }
    }
    Flush();
    return !budget_.Expired();
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Open() {
    skipAfterUnicode_ = 0;
    if (stack_.size() < kMaxDepth) {
      GroupState inner = stack_.empty() ? GroupState{} : State();
      if (inner.upr) {
        inner.upr = false;
        inner.skipped = true;  // the ANSI copy; a \ud inside reads the Unicode one
      }
      stack_.push_back(inner);
      groupStart_ = true;
    } else {
      ++overflow_;
    }
  }
  bool Close() {
    skipAfterUnicode_ = 0;
    groupStart_ = false;
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    if (!stack_.empty()) stack_.pop_back();
    return !stack_.empty();
  }

  void Emit(Target target, const char* utf8, size_t n) {
    switch (target) {
      case Target::Text:
        if (wantText_) budget_.Append(out_->text, utf8, n);
        break;
      case Target::Title: Field(out_->title, utf8, n); break;
      case Target::Author: Field(out_->author, utf8, n); break;
      case Target::Subject: Field(out_->subject, utf8, n); break;
      case Target::None: break;
    }
  }
  // Text at the current place: nowhere in a skipped destination.
  Target Here() {
    if (stack_.empty() || State().skipped) return Target::None;
    return State().target;
  }
  void Emit(const char* utf8, size_t n) {
    Flush();
    Emit(Here(), utf8, n);
  }
  static void Field(std::string& field, const char* utf8, size_t n) {
    constexpr size_t kMaxField = 1024;  // far more than any index field shows
    if (field.size() < kMaxField) field.append(utf8, std::min(n, kMaxField - field.size()));
  }

  // The code page of the bytes at the current place: the font's, else the document's.
  int CodePage() {
    if (stack_.empty() || State().info) return codePage_;
    const int font = State().font >= 0 ? State().font : defaultFont_;
    const auto found = fontPages_.find(font);
    return found != fontPages_.end() && found->second != 0 ? found->second : codePage_;
  }

  // A byte of the text, literal or \'hh: gathered with its neighbours, so
  // that a character of two bytes is converted whole.
  void Byte(unsigned char c) {
    if (skipAfterUnicode_ > 0) {
      --skipAfterUnicode_;
      return;
    }
    const Target target = Here();
    if (target == Target::None) return;
    const int page = CodePage();
    if (!bytes_.empty() && (page != bytesPage_ || target != bytesTarget_)) Flush();
    bytesPage_ = page;
    bytesTarget_ = target;
    bytes_ += static_cast<char>(c);
  }
  void Flush() {
    if (bytes_.empty()) return;
    const std::string utf8 = pages_.ToUtf8(bytesPage_, bytes_);
    bytes_.clear();
    Emit(bytesTarget_, utf8.data(), utf8.size());
  }

  void Unicode(long value) {
    UChar32 unit = static_cast<UChar32>(value < 0 ? value + 65536 : value) & 0xFFFF;
    std::string utf8;
    if (U16_IS_LEAD(unit)) {
      high_ = unit;  // the pair's second half follows as another \u
      return;
    }
    if (U16_IS_TRAIL(unit) && high_ != 0) unit = U16_GET_SUPPLEMENTARY(high_, unit);
    high_ = 0;
    AppendCodePoint(utf8, unit);
    Emit(utf8.data(), utf8.size());
  }

  void Control() {
    if (p_ >= end_) return;
    const unsigned char c = *p_;
    if (std::isalpha(c)) {
      ControlWord();
      return;
    }
    ++p_;
    const bool atGroupStart = groupStart_;
    groupStart_ = false;
    if (c == '\'') {
      if (end_ - p_ >= 2 && HexDigit(p_[0]) >= 0 && HexDigit(p_[1]) >= 0) {
        const int byte = HexDigit(p_[0]) * 16 + HexDigit(p_[1]);
        p_ += 2;
        Byte(static_cast<unsigned char>(byte));
      }
      return;
    }
    if (c == '*') {
      // {\*\destination ...}: a destination this reader does not know is
      // skipped; \* anywhere else means nothing.
      ignorable_ = atGroupStart;
      groupStart_ = atGroupStart;
      return;
    }
    if (skipAfterUnicode_ > 0) {
      --skipAfterUnicode_;
      return;
    }
    switch (c) {
      case '\\': case '{': case '}': Byte(c); break;
      case '~': Emit("\u00A0", 2); break;
      case '_': Emit("-", 1); break;
      case '\r': case '\n': Emit("\n", 1); break;
      default: break;  // \- (optional hyphen), \: and the like show nothing
    }
  }

  void ControlWord() {
    char word[kMaxWord + 1];
    size_t n = 0;
    while (p_ < end_ && std::isalpha(*p_)) {
      if (n < kMaxWord) word[n++] = static_cast<char>(*p_);
      ++p_;
    }
    word[n] = '\0';
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    for (int digits = 0; p_ < end_ && std::isdigit(*p_); ++p_) {
      if (digits++ < kMaxDigits) param = param * 10 + (*p_ - '0');
      hasParam = true;
    }
    if (negative) param = -param;
    if (p_ < end_ && *p_ == ' ') ++p_;  // the delimiter belongs to the word
    const bool destination = groupStart_;
    const bool ignorable = ignorable_;
    groupStart_ = ignorable_ = false;
    if (std::strcmp(word, "bin") == 0) {
      // Binary data, of the length given: its bytes are no text, braces neither.
      if (hasParam && param > 0) p_ += std::min<long>(param, end_ - p_);
      return;
    }
    if (stack_.empty()) return;
    if (std::strcmp(word, "u") != 0) Flush();
    GroupState& state = State();

    if (std::strcmp(word, "u") == 0 && hasParam) {
      Unicode(param);
      skipAfterUnicode_ = state.skipAfterUnicode;
      return;
    }
    if (skipAfterUnicode_ > 0) {
      --skipAfterUnicode_;  // a control word in the place of a \u's stand-in
      return;
    }
    if (std::strcmp(word, "uc") == 0) {
      state.skipAfterUnicode = hasParam && param >= 0 && param < 16 ? static_cast<int>(param) : 1;
      return;
    }
    if (Settings(word, hasParam, param)) return;
    if (std::strcmp(word, "upr") == 0) {
      state.upr = true;
      return;
    }
    if (std::strcmp(word, "ud") == 0) {
      // The Unicode copy of an \upr group: read as the \upr group would be.
      if (stack_.size() >= 2 && !stack_[stack_.size() - 2].upr) return;
      const GroupState& upr = stack_.size() >= 2 ? stack_[stack_.size() - 2] : state;
      state.skipped = upr.skipped;
      state.target = upr.target;
      return;
    }
    if (std::strcmp(word, "info") == 0) {
      state.info = true;
      state.target = Target::None;
      return;
    }
    if (std::strcmp(word, "fonttbl") == 0) {
      state.fontTable = true;
      state.target = Target::None;
      return;
    }
    const struct {
      const char* word;
      Target target;
      bool* seen;
    } fields[] = {{"title", Target::Title, &seenTitle_},
                  {"author", Target::Author, &seenAuthor_},
                  {"subject", Target::Subject, &seenSubject_}};
    for (const auto& f : fields) {
      if (std::strcmp(word, f.word) == 0) {
        // Only the first of each, and only in \info.
        state.target = state.info && !*f.seen && !state.skipped ? f.target : Target::None;
        if (state.info && !state.skipped) *f.seen = true;
        return;
      }
    }
    for (const char* skipped : kSkipped) {
      if (std::strcmp(word, skipped) == 0) {
        state.skipped = true;
        return;
      }
    }
    for (const Symbol& s : kSymbols) {
      if (std::strcmp(word, s.word) == 0) {
        Emit(s.utf8, std::strlen(s.utf8));
        return;
      }
    }
    if (ignorable && destination) state.skipped = true;  // {\*\unknown ...}
  }

  // The words that choose fonts and code pages; true when word was one.
  bool Settings(const char* word, bool hasParam, long param) {
    GroupState& state = State();
    if (std::strcmp(word, "ansicpg") == 0) {
      if (hasParam && param > 0) codePage_ = static_cast<int>(param);
    } else if (std::strcmp(word, "mac") == 0) {
      codePage_ = 10000;
    } else if (std::strcmp(word, "pc") == 0) {
      codePage_ = 437;
    } else if (std::strcmp(word, "pca") == 0) {
      codePage_ = 850;
    } else if (std::strcmp(word, "deff") == 0) {
      if (hasParam) defaultFont_ = static_cast<int>(param);
    } else if (std::strcmp(word, "f") == 0) {
      if (!hasParam) return true;
      if (state.fontTable) {
        tableFont_ = static_cast<int>(param);
      } else {
        state.font = static_cast<int>(param);
      }
    } else if (std::strcmp(word, "plain") == 0) {
      if (!state.fontTable) state.font = -1;
    } else if (std::strcmp(word, "fcharset") == 0) {
      if (state.fontTable && hasParam && fontPages_.count(tableFont_) == 0) fontPages_[tableFont_] = CharsetCodePage(param);
    } else if (std::strcmp(word, "cpg") == 0) {
      if (state.fontTable && hasParam && param > 0) fontPages_[tableFont_] = static_cast<int>(param);
    } else {
      return false;
    }
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  bool wantText_;
  const Budget& budget_;
  RawDocument* out_;
  std::vector<GroupState> stack_;
  size_t overflow_ = 0;
  int skipAfterUnicode_ = 0;
  bool groupStart_ = false;  // nothing yet read in the group just opened
  bool ignorable_ = false;   // \* at a group's start
  UChar32 high_ = 0;         // the first half of a surrogate pair
  bool seenTitle_ = false, seenAuthor_ = false, seenSubject_ = false;
  int codePage_ = kWindowsLatin1;
  int defaultFont_ = 0;
  int tableFont_ = 0;
  std::map<int, int> fontPages_;  // \fN to its code page, 0 for the document's
  CodePages pages_;
  std::string bytes_;  // bytes not yet converted, all of one code page and target
  int bytesPage_ = kWindowsLatin1;
  Target bytesTarget_ = Target::None;
};

}  // namespace

void AppendCodePoint(std::string& out, int32_t codePoint) {
  if (codePoint < 0 || codePoint > 0x10FFFF || U_IS_SURROGATE(codePoint)) codePoint = 0xFFFD;
  char bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, codePoint);
  out.append(bytes, static_cast<size_t>(n));
}

bool ReadRtf(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out) {
  RawDocument read;
  RtfReader reader(data, size, wantText, budget, &read);
  if (!reader.Run()) return false;
  *out = std::move(read);
  return true;
}

}  // namespace kvr::documents::internal
