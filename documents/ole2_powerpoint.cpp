// The text of a PowerPoint 97 to 2003 presentation: its text atoms, as the
// record tree of the "PowerPoint Document" stream holds them. The slide list
// gives the slides' placeholder text in slide order; the slides' and notes'
// own text boxes follow. The masters' prompts are left out.
#include <cstdint>

#include "documents/ole2.h"

namespace kvr::documents::internal {

namespace {

enum Record : unsigned {
  kSlide = 0x03EE, kSlidePersist = 0x03F3, kMainMaster = 0x03F8, kHandout = 0x0FC9, kTextChars = 0x0FA0,
  kTextBytes = 0x0FA8, kSlideList = 0x0FF0, kCryptSession = 0x2F14,
};
constexpr unsigned kContainerVersion = 0xF;
constexpr int kMaxDepth = 32;

unsigned U16(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }
uint32_t U32(const unsigned char* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

class Walk {
 public:
  Walk(const unsigned char* data, const Budget& budget, std::string* text) : data_(data), budget_(budget), text_(text) {}
  bool encrypted = false;
  bool expired = false;

  void Records(size_t pos, size_t end, int depth) {
    while (end - pos >= 8 && !encrypted && !expired && text_->size() < kMaxTextBytes) {
      const unsigned version = U16(data_ + pos) & 0x0F;
      const unsigned type = U16(data_ + pos + 2);
      const uint32_t length = U32(data_ + pos + 4);
      const size_t body = pos + 8;
      if (length > end - body) return;  // cut: what went before stands
      if (budget_.Expired()) {
        expired = true;
        return;
      }
      switch (type) {
        case kCryptSession: encrypted = true; return;
        case kSlidePersist: NewSlide(); break;
        case kSlide: NewSlide(); break;
        case kTextChars: {
          std::u16string units(length / 2, u'\0');
          for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(U16(data_ + body + 2 * i));
          Text(units);
          break;
        }
        case kTextBytes: Text(WidenCodePage(reinterpret_cast<const char*>(data_ + body), length, 0)); break;
        default: break;
      }
      if (version == kContainerVersion && type != kMainMaster && type != kHandout && depth < kMaxDepth) {
        Records(body, body + length, depth + 1);
      }
      pos = body + length;
    }
  }

 private:
  void NewSlide() {
    if (!text_->empty() && !blank_) {
      text_->push_back('\n');
      blank_ = true;
    }
  }
  // An atom's paragraphs end in CR, its line breaks are vertical tabs.
  void Text(const std::u16string& units) {
    std::u16string line;
    auto end = [&] {
      AppendUtf16(line, text_);
      text_->push_back('\n');
      line.clear();
    };
    for (const char16_t c : units) {
      if (c == 0x0D || c == 0x0B) {
        end();
      } else if (c == 0x09 || c >= 0x20) {
        line += c;
      }
    }
    if (!line.empty()) end();
    blank_ = false;
  }

  const unsigned char* data_;
  const Budget& budget_;
  std::string* text_;
  bool blank_ = true;
};

}  // namespace

StreamText PowerPointText(const std::string& document, const Budget& budget, std::string* text) {
  if (document.size() < 8) return StreamText::Unreadable;
  std::string out;
  Walk walk(reinterpret_cast<const unsigned char*>(document.data()), budget, &out);
  walk.Records(0, document.size(), 0);
  if (walk.encrypted) return StreamText::Encrypted;
  if (walk.expired) return StreamText::Unreadable;
  budget.Append(*text, out);
  return StreamText::Read;
}

}  // namespace kvr::documents::internal
