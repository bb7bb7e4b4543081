// The text of an Excel 5 to 2003 workbook: its records (BIFF5 and BIFF8),
// the workbook's shared strings first, then each worksheet's cells in the
// order they are stored, row by row.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "documents/ole2.h"

namespace kvr::documents::internal {

namespace {

enum Record : unsigned {
  kFormula = 0x0006, kEof = 0x000A, kFilePass = 0x002F, kContinue = 0x003C, kCodePage = 0x0042,
  kBoundSheet = 0x0085, kMulRk = 0x00BD, kRString = 0x00D6, kSst = 0x00FC, kLabelSst = 0x00FD,
  kNumber = 0x0203, kLabel = 0x0204, kString = 0x0207, kRk = 0x027E, kBof = 0x0809,
};
constexpr unsigned kBiff8 = 0x0600;
constexpr unsigned kWorksheet = 0x0010;
constexpr int kUtf16CodePage = 1200;
// More shared strings than this is damage (Excel 2003 holds far fewer).
constexpr uint32_t kMaxSharedStrings = 1u << 22;

unsigned U16(const unsigned char* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }
uint32_t U32(const unsigned char* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

struct Span {
  const unsigned char* data;
  size_t size;
};

// Reads through a record and its CONTINUE records as one, but for the
// characters of a string, which take up a new option byte where a CONTINUE
// cuts them.
class Reader {
 public:
  explicit Reader(std::vector<Span> spans) : spans_(std::move(spans)) {}
  bool Ok() const { return ok_; }

  unsigned Byte() {
    if (!Room()) return 0;
    return spans_[span_].data[at_++];
  }
  unsigned U16() { return Byte() | Byte() << 8; }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  void Skip(uint64_t n) {
    while (n > 0 && Room()) {
      const uint64_t step = std::min<uint64_t>(n, spans_[span_].size - at_);
      at_ += static_cast<size_t>(step);
      n -= step;
    }
  }

  // cch characters, 8-bit (Latin-1) or UTF-16 as the option byte says.
  std::u16string Chars(uint64_t cch, bool wide, bool biff8, int codePage) {
    std::u16string s;
    if (!biff8) {
      std::string bytes;
      for (uint64_t i = 0; i < cch && ok_; ++i) bytes.push_back(static_cast<char>(Byte()));
      return codePage == kUtf16CodePage ? s : WidenCodePage(bytes.data(), bytes.size(), codePage);
    }
    for (uint64_t i = 0; i < cch && ok_; ++i) {
      if (at_ == spans_[span_].size && span_ + 1 < spans_.size()) {
        ++span_;
        at_ = 0;
        wide = (Byte() & 0x01) != 0;
      }
      s.push_back(static_cast<char16_t>(wide ? U16() : Byte()));
    }
    return s;
  }

  // A string as a cell or the shared table holds it: a 16-bit length (8-bit
  // for a sheet's name), BIFF8's option byte, and BIFF8's runs and extension.
  std::u16string String(bool biff8, int codePage, bool shortLength = false) {
    const uint64_t cch = shortLength ? Byte() : U16();
    if (!biff8) return Chars(cch, false, false, codePage);
    const unsigned options = Byte();
    const unsigned runs = (options & 0x08) != 0 ? U16() : 0;
    const uint32_t extension = (options & 0x04) != 0 ? U32() : 0;
    std::u16string s = Chars(cch, (options & 0x01) != 0, true, codePage);
    Skip(4ull * runs);
    Skip(extension);
    return s;
  }

 private:
  bool Room() {
    while (ok_ && at_ == spans_[span_].size) {
      if (span_ + 1 >= spans_.size()) {
        ok_ = false;
        break;
      }
      ++span_;
      at_ = 0;
    }
    return ok_;
  }

  std::vector<Span> spans_;
  size_t span_ = 0, at_ = 0;
  bool ok_ = true;
};

double RkValue(uint32_t rk) {
  double value = 0;
  if ((rk & 0x02) != 0) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 0x01) != 0 ? value / 100 : value;
}

std::u16string Number(double value) {
  if (!std::isfinite(value)) return std::u16string();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::u16string s;
  for (const char* p = buffer; *p != '\0'; ++p) s.push_back(static_cast<char16_t>(*p));
  return s;
}

// The cells of one worksheet as lines, a tab between the cells of a row.
class Sheet {
 public:
  explicit Sheet(std::string* text) : text_(text) {}
  void Cell(unsigned row, std::u16string_view value) {
    if (value.empty()) return;
    if (started_ && row != row_) EndRow();
    if (started_ && row == row_) line_ += u'\t';
    started_ = true;
    row_ = row;
    for (const char16_t c : value) line_ += (c < 0x20 ? u' ' : c);
  }
  void End() {
    if (started_) EndRow();
    started_ = false;
  }

 private:
  void EndRow() {
    AppendUtf16(line_, text_);
    text_->push_back('\n');
    line_.clear();
  }
  std::string* text_;
  std::u16string line_;
  unsigned row_ = 0;
  bool started_ = false;
};

}  // namespace

StreamText ExcelText(const std::string& workbook, const Budget& budget, std::string* text) {
  const auto* data = reinterpret_cast<const unsigned char*>(workbook.data());
  const size_t size = workbook.size();
  if (size < 8 || U16(data) != kBof) return StreamText::Unreadable;
  const unsigned bofLength = U16(data + 2);
  if (bofLength < 4 || bofLength > size - 4) return StreamText::Unreadable;
  const bool biff8 = U16(data + 4) == kBiff8;
  int codePage = 1252;

  std::vector<std::u16string> shared;
  std::map<uint32_t, std::u16string> sheetNames;  // by their BOF's offset
  std::string out;
  Sheet sheet(&out);
  bool inSheet = false;
  bool stringFollows = false;
  unsigned formulaRow = 0;

  size_t pos = 0;
  while (pos + 4 <= size && out.size() < kMaxTextBytes) {
    const unsigned type = U16(data + pos), length = U16(data + pos + 2);
    const size_t body = pos + 4;
    if (length > size - body) break;  // a cut record ends the stream
    const unsigned char* r = data + body;
    const size_t next = body + length;
    if (budget.Expired()) return StreamText::Unreadable;

    switch (type) {
      case kBof:
        if (length >= 4 && U16(r + 2) == kWorksheet) {
          inSheet = true;
          const auto name = sheetNames.find(static_cast<uint32_t>(pos));
          if (name != sheetNames.end()) {
            AppendUtf16(name->second, &out);
            out.push_back('\n');
          }
        }
        break;
      case kEof:
        if (inSheet) {
          sheet.End();
          out.push_back('\n');
        }
        inSheet = false;
        break;
      case kFilePass:
        if (!inSheet) return StreamText::Encrypted;
        break;
      case kCodePage:
        if (length >= 2) codePage = static_cast<int>(U16(r));
        if (codePage == 0x8000) codePage = 10000;  // Mac Roman
        if (codePage == 0x04E4) codePage = 1252;
        break;
      case kBoundSheet:
        if (length >= 7) {
          Reader reader({{r + 6, length - 6u}});
          std::u16string name = reader.String(biff8, codePage, true);
          if (reader.Ok()) sheetNames[U32(r)] = std::move(name);
        }
        break;
      case kSst: {
        if (length < 8 || !biff8) break;
        std::vector<Span> spans{{r + 8, length - 8u}};
        size_t at = next;
        while (at + 4 <= size && U16(data + at) == kContinue && U16(data + at + 2) <= size - at - 4) {
          spans.push_back({data + at + 4, U16(data + at + 2)});
          at += 4 + U16(data + at + 2);
        }
        const uint32_t count = std::min(U32(r + 4), kMaxSharedStrings);
        Reader reader(std::move(spans));
        shared.clear();
        for (uint32_t i = 0; i < count; ++i) {
          std::u16string s = reader.String(true, codePage);
          if (!reader.Ok()) break;
          shared.push_back(std::move(s));
          if ((i & 0xFFF) == 0 && budget.Expired()) return StreamText::Unreadable;
        }
        break;
      }
      default: break;
    }

    if (inSheet && length >= 6) {
      const unsigned row = U16(r);
      switch (type) {
        case kLabelSst:
          if (length >= 10 && U32(r + 6) < shared.size()) sheet.Cell(row, shared[U32(r + 6)]);
          break;
        case kLabel: case kRString: {
          Reader reader({{r + 6, length - 6u}});
          const std::u16string s = reader.String(biff8, codePage);
          sheet.Cell(row, s);
          break;
        }
        case kNumber:
          if (length >= 14) {
            double value;
            std::memcpy(&value, r + 6, sizeof value);
            sheet.Cell(row, Number(value));
          }
          break;
        case kRk:
          if (length >= 10) sheet.Cell(row, Number(RkValue(U32(r + 6))));
          break;
        case kMulRk:
          for (size_t at = 4; at + 6 <= length - 2u; at += 6) sheet.Cell(row, Number(RkValue(U32(r + at + 2))));
          break;
        case kFormula:
          if (length >= 14) {
            // A string result comes in the next STRING record; the others stand here.
            if (U16(r + 12) == 0xFFFF) {
              stringFollows = r[6] == 0;
              formulaRow = row;
            } else {
              double value;
              std::memcpy(&value, r + 6, sizeof value);
              sheet.Cell(row, Number(value));
            }
          }
          break;
        default: break;
      }
    }
    if (inSheet && type == kString && stringFollows) {
      Reader reader({{r, length}});
      sheet.Cell(formulaRow, reader.String(biff8, codePage));
      stringFollows = false;
    }
    pos = next;
  }
  sheet.End();
  budget.Append(*text, out);
  return StreamText::Read;
}

}  // namespace kvr::documents::internal
