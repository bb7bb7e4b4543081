// RTF: the \info group's \title, \author and \subject, and the text without
// its control words. A small reader of its own: one pass, groups on a stack
// of bounded depth, the destinations that hold no text skipped.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "documents/readers.h"
#include "platform/text_codec.h"

namespace kvr::documents::internal {

namespace {

// Groups nested deeper than this share their parent's state.
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxWord = 32;
constexpr int kMaxDigits = 10;
constexpr unsigned kBudgetCheckEvery = 1u << 16;

enum class Target { Text, Title, Author, Subject, None };

struct GroupState {
  Target target = Target::Text;
  int skipAfterUnicode = 1;  // \ucN
};

// Destinations whose contents are not the document's text.
constexpr const char* kSkipped[] = {
    "fonttbl", "colortbl", "stylesheet", "pict", "object", "header", "footer", "headerl", "headerr",
    "headerf", "footerl", "footerr", "footerf", "listtable", "listoverridetable", "revtbl", "rsidtbl",
    "generator", "xmlnstbl", "themedata", "colorschememapping", "datastore", "latentstyles", "fldinst",
    "bkmkstart", "bkmkend", "info", "filetbl", "pgdsctbl", "operator", "keywords", "comment", "doccomm",
    "company", "manager", "category", "hlinkbase", "private"};

struct Symbol {
  const char* word;
  const char* utf8;
};
constexpr Symbol kSymbols[] = {
    {"par", "\n"},  {"line", "\n"},         {"sect", "\n"},         {"page", "\n"},        {"row", "\n"},
    {"tab", "\t"},  {"cell", "\t"},         {"emdash", "\u2014"},   {"endash", "\u2013"},  {"bullet", "\u2022"},
    {"lquote", "\u2018"}, {"rquote", "\u2019"}, {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"},
    {"emspace", " "}, {"enspace", " "},     {"qmspace", " "}};

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp >= 0xD800 && cp < 0xE000) cp = '?';
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += '?';
  }
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
        Open();
      } else if (c == '}') {
        if (!Close()) break;  // the document's own group has ended
      } else if (c == '\\') {
        Control();
      } else if (c != '\r' && c != '\n') {
        Character(c);
      }
    }
    return !budget_.Expired();
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Open() {
    pendingSkip_ = 0;
    if (stack_.size() < kMaxDepth) {
      stack_.push_back(stack_.empty() ? GroupState{} : State());
    } else {
      ++overflow_;
    }
  }
  bool Close() {
    pendingSkip_ = 0;
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    if (!stack_.empty()) stack_.pop_back();
    return !stack_.empty();
  }

  void Emit(const char* utf8, size_t n) {
    if (stack_.empty()) return;
    switch (State().target) {
      case Target::Text:
        if (wantText_) budget_.Append(out_->text, utf8, n);
        break;
      case Target::Title: Field(out_->title, utf8, n); break;
      case Target::Author: Field(out_->author, utf8, n); break;
      case Target::Subject: Field(out_->subject, utf8, n); break;
      case Target::None: break;
    }
  }
  static void Field(std::string& field, const char* utf8, size_t n) {
    constexpr size_t kMaxField = 1024;  // far more than any index field shows
    if (field.size() < kMaxField) field.append(utf8, std::min(n, kMaxField - field.size()));
  }

  // A byte of the text in the document's code page, taken as Windows-1252.
  void Character(unsigned char c) {
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    const char byte = static_cast<char>(c);
    const std::string utf8 = c < 0x80 ? std::string(1, byte) : kvr::text::AnsiToUtf8(std::string_view(&byte, 1));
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
    switch (c) {
      case '\'': {
        if (end_ - p_ >= 2 && HexDigit(p_[0]) >= 0 && HexDigit(p_[1]) >= 0) {
          const int byte = HexDigit(p_[0]) * 16 + HexDigit(p_[1]);
          p_ += 2;
          Character(static_cast<unsigned char>(byte));
        }
        break;
      }
      case '*':
        if (!stack_.empty()) State().target = Target::None;  // a destination this reader does not know
        break;
      case '\\': case '{': case '}': Character(c); break;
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
    if (stack_.empty()) return;

    if (std::strcmp(word, "u") == 0 && hasParam) {
      const unsigned long cp = static_cast<unsigned long>(param < 0 ? param + 65536 : param);
      std::string utf8;
      AppendUtf8(utf8, cp);
      Emit(utf8.data(), utf8.size());
      pendingSkip_ = State().skipAfterUnicode;
      return;
    }
    if (std::strcmp(word, "uc") == 0) {
      State().skipAfterUnicode = hasParam && param >= 0 && param < 16 ? static_cast<int>(param) : 1;
      return;
    }
    const struct {
      const char* word;
      Target target;
    } fields[] = {{"title", Target::Title}, {"author", Target::Author}, {"subject", Target::Subject}};
    for (const auto& f : fields) {
      if (std::strcmp(word, f.word) == 0) {
        State().target = f.target;
        return;
      }
    }
    for (const char* skipped : kSkipped) {
      if (std::strcmp(word, skipped) == 0) {
        State().target = Target::None;
        return;
      }
    }
    for (const Symbol& s : kSymbols) {
      if (std::strcmp(word, s.word) == 0) {
        Emit(s.utf8, std::strlen(s.utf8));
        return;
      }
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
  bool wantText_;
  const Budget& budget_;
  RawDocument* out_;
  std::vector<GroupState> stack_;
  size_t overflow_ = 0;
  int pendingSkip_ = 0;
};

}  // namespace

bool ReadRtf(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out) {
  RawDocument read;
  RtfReader reader(data, size, wantText, budget, &read);
  if (!reader.Run()) return false;
  *out = std::move(read);
  return true;
}

}  // namespace kvr::documents::internal
