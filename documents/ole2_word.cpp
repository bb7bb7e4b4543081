// The text of a Word 6 to 2003 document: the file information block names
// the piece table (in the table stream, or for Word 6/95 in the WordDocument
// stream itself), whose pieces give the characters in the order of the
// document, 8-bit or UTF-16 each. A fast-saved document is one whose pieces
// lie out of file order; the table alone puts them right.
#include <gsf/gsf-msole-utils.h>

#include <cstdint>
#include <memory>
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

struct Piece {
  uint64_t first, last;  // its characters' positions in the document
  uint64_t at;           // its first byte in the WordDocument stream
  bool eightBit;
};

// The pieces the table names, in document order, each within the stream.
StreamText ReadPieces(const std::string& word, const std::string& table, const Fib& fib, std::vector<Piece>* out) {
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
  uint64_t next = 0;
  out->reserve(pieces);
  for (size_t i = 0; i < pieces; ++i) {
    const uint32_t first = U32(table, pos + 4 * i), last = U32(table, pos + 4 * (i + 1));
    if (last < first || first != next) return StreamText::Unreadable;
    next = last;
    const uint32_t fc = U32(table, descriptors + 8 * i + 2);
    const bool eightBit = !fib.word8 || (fc & kCompressedPiece) != 0;
    const uint64_t at = fib.word8 && eightBit ? (fc & ~kCompressedPiece) / 2 : fc;
    if (!Has(word, at, (last - first) * (eightBit ? 1u : 2u))) return StreamText::Unreadable;
    out->push_back({first, last, at, eightBit});
  }
  return StreamText::Read;
}

// Characters as text: paragraph, line, page and column ends as line feeds,
// a tab between table cells and a line feed at a row's end, field codes
// left out and their results kept, marks of pictures and notes dropped.
class Story {
 public:
  explicit Story(std::string* text) : text_(text), lineStart_(text->size()) {}

  void Put(char16_t c) {
    if (c >= 0x20 && c < 0x80) {
      if (hidden_ == 0) {
        Flush();
        text_->push_back(static_cast<char>(c));
        cellEnded_ = false;
      }
      return;
    }
    if (c > 0xA0) {
      if (hidden_ == 0) {
        AppendUnit(c, &pending_, text_);
        cellEnded_ = false;
      }
      return;
    }
    Special(c);
  }

  // Windows-1252 bytes, runs of printable ASCII copied whole.
  void PutBytes(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count;) {
      size_t j = i;
      while (j < count && bytes[j] >= 0x20 && bytes[j] < 0x7F) ++j;
      if (j == i) {
        Put(FromCp1252(bytes[i++]));
        continue;
      }
      if (hidden_ == 0) {
        Flush();
        text_->append(reinterpret_cast<const char*>(bytes) + i, j - i);
        cellEnded_ = false;
      }
      i = j;
    }
  }

  void End() {
    Flush();
    if (text_->size() > lineStart_) EndLine();
  }

 private:
  void Special(char16_t c) {
    if (c == 0x13) {
      // A field begins with its code; a field in a code is part of the code.
      if (open_.size() < kMaxFieldDepth) {
        open_.push_back(false);
        ++hidden_;
      }
      return;
    }
    if (c == 0x14) {
      if (!open_.empty() && !open_.back()) {
        open_.back() = true;
        --hidden_;
      }
      return;
    }
    if (c == 0x15) {
      if (!open_.empty()) {
        if (!open_.back()) --hidden_;
        open_.pop_back();
      }
      return;
    }
    if (hidden_ > 0) return;
    Flush();
    switch (c) {
      case 0x0D: case 0x0B: case 0x0C: case 0x0E: EndLine(); break;
      case 0x07:
        if (cellEnded_) {
          cellEnded_ = false;
          EndLine();  // a row's end follows its last cell's
        } else {
          text_->push_back('\t');
          cellEnded_ = true;
        }
        return;
      case 0x09: text_->push_back('\t'); break;
      case 0x1E: text_->push_back('-'); break;
      case 0xA0: text_->push_back(' '); break;
      default:
        if (c >= 0x80) AppendUnit(c, &pending_, text_);  // C1 controls stand as they are
        break;
    }
    cellEnded_ = false;
  }
  void Flush() {
    if (pending_ != 0) {
      pending_ = 0;
      text_->append("\xEF\xBF\xBD");  // a high surrogate alone
    }
  }
  void EndLine() {
    if (text_->size() > lineStart_ && text_->back() == '\t') text_->pop_back();
    text_->push_back('\n');
    lineStart_ = text_->size();
  }

  std::string* text_;
  size_t lineStart_;
  std::vector<bool> open_;  // each open field: true once its result began
  size_t hidden_ = 0;
  char16_t pending_ = 0;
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

  std::vector<Piece> pieces;
  if (fib.lcbClx > 0) {
    const StreamText read = ReadPieces(word, fib.word8 ? table : word, fib, &pieces);
    if (read != StreamText::Read) return read;
  } else if ((fib.flags & kComplexFlag) == 0 && Has(word, fib.fcMin, 0)) {
    // A document saved whole without a piece table: its characters in one run.
    const uint64_t count = std::min<uint64_t>(fib.storyEnd[kStories - 1], word.size() - fib.fcMin);
    pieces.push_back({0, count, fib.fcMin, true});
  } else {
    return StreamText::Unreadable;
  }

  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(fib.storyEnd[kStories - 1], kMaxTextBytes)) + 16);
  int story = 0;
  auto taken = std::make_unique<Story>(&out);
  const int codePage = fib.word8 ? 1252 : fib.codePage;
  for (const Piece& piece : pieces) {
    for (uint64_t cp = piece.first; cp < piece.last && out.size() < kMaxTextBytes;) {
      while (story < kStories && cp >= fib.storyEnd[story]) {
        taken->End();
        taken = std::make_unique<Story>(&out);
        ++story;
      }
      if (story == kStories) break;
      const uint64_t to = std::min(piece.last, fib.storyEnd[story]);
      if (kStoryTaken[story]) {
        const uint64_t from = piece.at + (cp - piece.first) * (piece.eightBit ? 1 : 2);
        const size_t count = static_cast<size_t>(to - cp);
        if (!piece.eightBit) {
          for (size_t k = 0; k < count; ++k) taken->Put(static_cast<char16_t>(U16(word, from + 2 * k)));
        } else if (codePage == 1252) {
          taken->PutBytes(reinterpret_cast<const unsigned char*>(word.data()) + from, count);
        } else {
          for (const char16_t c : WidenCodePage(word.data() + from, count, codePage)) taken->Put(c);
        }
      }
      cp = to;
    }
    if (budget.Expired()) return StreamText::Unreadable;
  }
  taken->End();
  if (out.size() > kMaxTextBytes) out.resize(kMaxTextBytes);
  if (text->empty()) {
    *text = std::move(out);
  } else {
    budget.Append(*text, out);
  }
  return StreamText::Read;
}

}  // namespace kvr::documents::internal
