// The text of a Word 6 to 2003 document: the file information block names
// the piece table (in the table stream, or for Word 6/95 in the WordDocument
// stream itself), whose pieces give the characters in the order of the
// document, 8-bit or UTF-16 each. A fast-saved document is one whose pieces
// lie out of file order; the table alone puts them right.
#include <gsf/gsf-msole-utils.h>

#include <cstdint>
#include <vector>

#include "documents/ole2.h"

namespace kvr::documents::internal {

namespace {

constexpr unsigned kFirstWord6Fib = 101;  // Word 6.0; 104 is Word 95
constexpr unsigned kFirstWord8Fib = 106;  // 193 in Word 97 itself
constexpr unsigned kComplexFlag = 0x0004;
constexpr unsigned kEncryptedFlag = 0x0100;
constexpr unsigned kTable1Flag = 0x0200;
constexpr uint32_t kCompressedPiece = 0x40000000;
// A piece table of more pieces than this is damage, not a document.
constexpr size_t kMaxPieces = 1u << 20;
constexpr size_t kMaxFieldDepth = 64;

// The sub-documents in the order their characters follow the main text's:
// main text, footnotes, headers, macros, comments, endnotes, text boxes.
constexpr int kStories = 7;
constexpr bool kStoryTaken[kStories] = {true, true, false, false, true, true, true};

bool Has(const std::string& s, uint64_t at, uint64_t n) { return at <= s.size() && n <= s.size() - at; }
unsigned U16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
}
uint32_t U32(const std::string& s, size_t at) { return U16(s, at) | static_cast<uint32_t>(U16(s, at + 2)) << 16; }

struct Fib {
  bool word8 = false;
  unsigned flags = 0;
  int codePage = 1252;
  uint32_t fcMin = 0;
  uint64_t storyEnd[kStories] = {};  // each story's first character past its end
  uint32_t fcClx = 0, lcbClx = 0;
};

bool ReadFib(const std::string& word, Fib* fib) {
  if (!Has(word, 0, 0x20)) return false;
  const unsigned nFib = U16(word, 2);
  if (nFib < kFirstWord6Fib) return false;
  fib->word8 = nFib >= kFirstWord8Fib;
  const size_t ccpAt = fib->word8 ? 0x4C : 0x34;
  const size_t clxAt = fib->word8 ? 0x1A2 : 0x160;
  if (!Has(word, clxAt, 8)) return false;
  fib->flags = U16(word, 0x0A);
  fib->fcMin = U32(word, 0x18);
  uint64_t end = 0;
  for (int i = 0; i < kStories; ++i) {
    end += U32(word, ccpAt + 4 * static_cast<size_t>(i));
    fib->storyEnd[i] = end;
  }
  fib->fcClx = U32(word, clxAt);
  fib->lcbClx = U32(word, clxAt + 4);
  if (!fib->word8) {
    // A Word 6/95 document is in the code page of its language.
    const int page = gsf_msole_lid_to_codepage(U16(word, 6));
    if (page > 0) fib->codePage = page;
  }
  return true;
}

// The characters from the piece table into cps, up to want of them.
StreamText ReadPieces(const std::string& word, const std::string& table, const Fib& fib, uint64_t want,
                      const Budget& budget, std::u16string* cps) {
  if (!Has(table, fib.fcClx, fib.lcbClx)) return StreamText::Unreadable;
  size_t pos = fib.fcClx;
  const size_t end = pos + fib.lcbClx;
  // Formatting blocks (type 1) come first, then the piece table (type 2).
  while (pos < end && static_cast<unsigned char>(table[pos]) == 1) {
    if (end - pos < 3) return StreamText::Unreadable;
    pos += 3 + U16(table, pos + 1);
  }
  if (pos >= end || end - pos < 5 || table[pos] != 2) return StreamText::Unreadable;
  const uint32_t lcb = U32(table, pos + 1);
  pos += 5;
  if (lcb > end - pos || lcb < 4 || (lcb - 4) % 12 != 0) return StreamText::Unreadable;
  const size_t pieces = (lcb - 4) / 12;
  if (pieces > kMaxPieces) return StreamText::Unreadable;
  const size_t descriptors = pos + 4 * (pieces + 1);
  for (size_t i = 0; i < pieces && cps->size() < want; ++i) {
    const uint32_t first = U32(table, pos + 4 * i), last = U32(table, pos + 4 * (i + 1));
    if (last < first || first != cps->size()) return StreamText::Unreadable;
    const uint32_t fc = U32(table, descriptors + 8 * i + 2);
    const uint64_t count = std::min<uint64_t>(last - first, want - cps->size());
    const bool eightBit = !fib.word8 || (fc & kCompressedPiece) != 0;
    const uint64_t at = fib.word8 && eightBit ? (fc & ~kCompressedPiece) / 2 : fc;
    if (!Has(word, at, eightBit ? count : 2 * count)) return StreamText::Unreadable;
    if (eightBit) {
      // Word 97 keeps a piece of 8-bit characters in Windows-1252 whatever the language.
      *cps += WidenCodePage(word.data() + at, static_cast<size_t>(count), fib.word8 ? 1252 : fib.codePage);
    } else {
      const size_t old = cps->size();
      cps->resize(old + count);
      for (size_t k = 0; k < count; ++k) (*cps)[old + k] = static_cast<char16_t>(U16(word, at + 2 * k));
    }
    if (budget.Expired()) return StreamText::Unreadable;
  }
  return StreamText::Read;
}

// Characters as text: paragraph, line, page and column ends as line feeds,
// a tab between table cells and a line feed at a row's end, field codes
// left out and their results kept, marks of pictures and notes dropped.
class Story {
 public:
  explicit Story(std::string* text) : text_(text) {}

  void Feed(std::u16string_view cps) {
    for (const char16_t c : cps) {
      if (c == 0x13) {
        // A field begins with its code; a field in a code is part of the code.
        if (open_.size() < kMaxFieldDepth) {
          open_.push_back(false);
          ++hidden_;
        }
        continue;
      }
      if (c == 0x14) {
        if (!open_.empty() && !open_.back()) {
          open_.back() = true;
          --hidden_;
        }
        continue;
      }
      if (c == 0x15) {
        if (!open_.empty()) {
          if (!open_.back()) --hidden_;
          open_.pop_back();
        }
        continue;
      }
      if (hidden_ > 0) continue;
      switch (c) {
        case 0x0D: case 0x0B: case 0x0C: case 0x0E: EndLine(); break;
        case 0x07:
          if (cellEnded_) {
            cellEnded_ = false;
            EndLine();  // a row's end follows its last cell's
          } else {
            line_ += u'\t';
            cellEnded_ = true;
          }
          continue;
        case 0x09: line_ += u'\t'; break;
        case 0x1E: line_ += u'-'; break;
        case 0xA0: line_ += u' '; break;
        default:
          if (c >= 0x20) line_ += c;
          break;
      }
      cellEnded_ = false;
    }
  }

  void End() {
    if (!line_.empty()) EndLine();
  }

 private:
  void EndLine() {
    if (!line_.empty() && line_.back() == u'\t') line_.pop_back();
    AppendUtf16(line_, text_);
    text_->push_back('\n');
    line_.clear();
  }

  std::string* text_;
  std::u16string line_;
  std::vector<bool> open_;  // each open field: true once its result began
  size_t hidden_ = 0;
  bool cellEnded_ = false;
};

}  // namespace

const char* WordTableStreamName(const std::string& word) {
  Fib fib;
  if (!ReadFib(word, &fib) || !fib.word8) return nullptr;
  return (fib.flags & kTable1Flag) != 0 ? "1Table" : "0Table";
}

StreamText WordText(const std::string& word, const std::string& table, const Budget& budget, std::string* text) {
  Fib fib;
  if (!ReadFib(word, &fib)) return StreamText::Unreadable;
  if ((fib.flags & kEncryptedFlag) != 0) return StreamText::Encrypted;
  const uint64_t want = std::min<uint64_t>(fib.storyEnd[kStories - 1], kMaxTextBytes);

  std::u16string cps;
  if (fib.lcbClx > 0) {
    const StreamText read = ReadPieces(word, fib.word8 ? table : word, fib, want, budget, &cps);
    if (read != StreamText::Read) return read;
  } else if ((fib.flags & kComplexFlag) == 0 && Has(word, fib.fcMin, 0)) {
    // A document saved whole without a piece table: its characters in one run.
    const uint64_t count = std::min<uint64_t>(want, word.size() - fib.fcMin);
    cps = WidenCodePage(word.data() + fib.fcMin, static_cast<size_t>(count), fib.codePage);
  } else {
    return StreamText::Unreadable;
  }

  std::string out;
  uint64_t from = 0;
  for (int i = 0; i < kStories && from < cps.size(); ++i) {
    const uint64_t to = std::min<uint64_t>(fib.storyEnd[i], cps.size());
    if (kStoryTaken[i] && to > from) {
      Story story(&out);
      story.Feed(std::u16string_view(cps).substr(from, to - from));
      story.End();
    }
    from = std::max(from, to);
    if (out.size() >= kMaxTextBytes || budget.Expired()) break;
  }
  if (budget.Expired()) return StreamText::Unreadable;
  budget.Append(*text, out);
  return StreamText::Read;
}

}  // namespace kvr::documents::internal
