// The block-reading header scan against the plain line-by-line reading it
// replaces, on many generated files: both must find the same lines, give the
// same field bytes and leave the stream in the same place.
#include "intake/field_extraction.h"

#include <gtest/gtest.h>

#include "source_file_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

const char* const kKeywords[] = {"To:", "From:", "Subject:", "Subj:"};

// One scan done the slow way: ReadTextLine call after call, as the text
// reader is defined.
bool LineByLineScan(FILE* stream, const char* keyword, char* field, int width, int limit) {
  char line[kLineRoom];
  for (int reads = 0; limit < 0 || reads < limit; ++reads) {
    if (std::feof(stream)) return false;
    if (ReadTextLine(stream, line, kLineRoom) == 1 && StartsWithKeyword(line, keyword) == 1) {
      CopyFieldValue(line, field, width);
      return true;
    }
  }
  return false;
}

struct Result {
  ExtractReader reader = ExtractReader::PlainText;
  std::string to, from, subject;
};

bool operator==(const Result& a, const Result& b) {
  return a.reader == b.reader && a.to == b.to && a.from == b.from && a.subject == b.subject;
}

// Printable form for failure messages: control bytes shown as \xNN.
std::string Shown(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    }
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "reader " << static_cast<int>(r.reader) << " To \"" << Shown(r.to) << "\" From \""
             << Shown(r.from) << "\" Subject \"" << Shown(r.subject) << '"';
}

// The whole text extraction done line by line, for a file that is not *.DOC.
Result LineByLineExtract(FILE* stream) {
  char to[kToRoom] = {};
  char from[kFromRoom] = {};
  char subject[kSubjectRoom] = {};
  Result result;
  std::fseek(stream, 0, SEEK_SET);
  const int lo = std::fgetc(stream);
  const int hi = std::fgetc(stream);
  const bool marked = lo == 0x03 && hi == 0x0A;
  if (!marked) std::fseek(stream, 0, SEEK_SET);
  result.reader = marked ? ExtractReader::MarkedText : ExtractReader::PlainText;

  // A marked file's rescans begin with the mark bytes in their first line,
  // which the mark's line feed does not end: that line is passed over whole.
  const auto rescan = [&] {
    std::fseek(stream, marked ? 2 : 0, SEEK_SET);
    char line[kLineRoom];
    if (marked) ReadTextLine(stream, line, kLineRoom - 1);
  };
  LineByLineScan(stream, "To:", to, kToWidth, -1);
  rescan();
  LineByLineScan(stream, "From:", from, kFromWidth, -1);
  rescan();
  if (marked) {
    LineByLineScan(stream, "Subject:", subject, kSubjectWidth, -1);
  } else if (!LineByLineScan(stream, "Subject:", subject, kSubjectWidth, kSubjectLineLimit)) {
    std::fseek(stream, 0, SEEK_SET);
    LineByLineScan(stream, "Subj:", subject, kSubjectWidth, kSubjectLineLimit);
  }
  result.to = to;
  result.from = from;
  result.subject = subject;
  return result;
}

// Random files built from the pieces that decide where lines begin and end:
// carriage returns, line feeds (alone, in runs, inside keywords), runs longer
// than 127 characters, NUL bytes, keywords and near-keywords, and often no
// carriage return at the very end.
class TextGenerator {
 public:
  explicit TextGenerator(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  Bytes Filler(int length) {
    static const char kAlphabet[] = "xyz Tt:oFrmSsubjec\n\n\r\t";
    Bytes bytes;
    for (int i = 0; i < length; ++i) {
      const int pick = Below(100);
      if (pick == 0) {
        bytes += '\0';
      } else if (pick < 75) {
        bytes += static_cast<char>('a' + Below(26));
      } else {
        bytes += kAlphabet[Below(static_cast<int>(sizeof kAlphabet) - 1)];
      }
    }
    return bytes;
  }

  Bytes Keyword() {
    static const char* const kNear[] = {"TO:", "to:", " To:", "Fro", "Subj", "Subject", "From"};
    Bytes word = Below(6) == 0 ? kNear[Below(7)] : kKeywords[Below(4)];
    // A line feed inside the keyword ends the line there, unless a carriage
    // return stands right before it.
    if (Below(8) == 0) {
      const size_t at = static_cast<size_t>(Below(static_cast<int>(word.size()) + 1));
      word.insert(at, Below(2) == 0 ? Bytes(static_cast<size_t>(1 + Below(3)), '\n') : Bytes("\r\n"));
    }
    return word;
  }

  Bytes LineEnd() {
    switch (Below(6)) {
      case 0:
        return "\n";
      case 1:
        return "";
      case 2:
        return "\r";
      default:
        return "\r\n";
    }
  }

  Bytes Piece() {
    switch (Below(7)) {
      case 0:  // a run that the 127-character rule cuts, sometimes just so
        return Filler(Below(4) == 0 ? 127 - Below(3) : 100 + Below(300));
      case 1:  // a keyword placed to straddle, start or end a 127-character run
        return Bytes(static_cast<size_t>(120 + Below(10)), 'q') + Keyword() + Filler(Below(30)) +
               LineEnd();
      case 2:
        return Bytes(static_cast<size_t>(1 + Below(5)), Below(2) == 0 ? '\n' : '\r');
      case 3:
        return Filler(Below(40)) + LineEnd();
      default:
        return Keyword() + Filler(Below(60)) + LineEnd();
    }
  }

  Bytes File(int pieces) {
    Bytes bytes = Below(4) == 0 ? Bytes("\x03\x0A", 2) : Bytes();
    for (int i = 0; i < pieces; ++i) bytes += Piece();
    return bytes;
  }

 private:
  std::mt19937 rng_;
};

class HeaderScanDifferential : public kvr::testing::SourceFileTest {
 protected:

  Result Extract(FILE* stream) {
    char to[kToRoom] = {};
    char from[kFromRoom] = {};
    char subject[kSubjectRoom] = {};
    Result result;
    result.reader = ExtractFields(stream, "C:\\MAIL\\NOTE.TXT", to, from, subject);
    result.to = to;
    result.from = from;
    result.subject = subject;
    return result;
  }

  // Both extractions on the same bytes must agree.
  void ExpectSameExtraction(const Bytes& bytes) {
    FILE* stream = Open(bytes);
    ASSERT_NE(stream, nullptr);
    const Result fast = Extract(stream);
    const Result slow = LineByLineExtract(stream);
    ASSERT_EQ(fast, slow) << "file of " << bytes.size()
                          << " bytes: " << Shown(bytes.substr(0, 600));
  }

  // One whole-file scan of the open stream from offset start, in blocks of
  // blockSize, against the line-by-line scan: same find, same field, same
  // stream position afterwards. found tells whether the line was there.
  void ExpectSameScan(FILE* stream, const Bytes& bytes, long start, const char* keyword,
                             size_t blockSize) {
    const bool subject =
        std::strcmp(keyword, "Subject:") == 0 || std::strcmp(keyword, "Subj:") == 0;
    const int width = subject ? kSubjectWidth : kToWidth;
    char slowField[kSubjectRoom] = {};
    ASSERT_EQ(std::fseek(stream, start, SEEK_SET), 0);
    const bool slowFound = LineByLineScan(stream, keyword, slowField, width, -1);
    const long slowAt = std::ftell(stream);
    const bool slowEnd = std::feof(stream) != 0;
    found_ = slowFound;

    char fastField[kSubjectRoom] = {};
    ASSERT_EQ(std::fseek(stream, start, SEEK_SET), 0);
    const bool fastFound = FindFirstHeaderLine(stream, keyword, fastField, width, blockSize);
    const long fastAt = std::ftell(stream);
    const bool fastEnd = std::feof(stream) != 0;

    const std::string where = std::string("keyword ") + keyword + ", block " +
                              std::to_string(blockSize) + ", from " + std::to_string(start) +
                              ", file " + Shown(bytes.substr(0, 600));
    ASSERT_EQ(fastFound, slowFound) << where;
    ASSERT_EQ(std::string(fastField), std::string(slowField)) << where;
    ASSERT_EQ(fastAt, slowAt) << where;
    ASSERT_EQ(fastEnd, slowEnd) << where;
  }

  bool found_ = false;
};

TEST_F(HeaderScanDifferential, SmallBlocksAgreeWithLineByLineReading) {
  // Tiny blocks put block ends everywhere: inside keywords, inside line feed
  // runs, right before and after carriage returns and 127-character breaks.
  const size_t blockSizes[] = {1, 2, 3, 5, 8, 13, 64, 127, 128, 129, 300, kHeaderScanBlock};
  TextGenerator gen(20240611u);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes bytes = gen.File(1 + gen.Below(14));
    FILE* stream = Open(bytes);
    ASSERT_NE(stream, nullptr);
    for (const char* keyword : kKeywords) {
      for (size_t blockSize : blockSizes) {
        for (long start : {0L, 2L}) {
          if (start > static_cast<long>(bytes.size())) continue;
          ExpectSameScan(stream, bytes, start, keyword, blockSize);
          if (HasFatalFailure()) return;
        }
      }
      // Agreeing proves little unless the material holds lines to find.
      char field[kSubjectRoom] = {};
      std::fseek(stream, 0, SEEK_SET);
      found += LineByLineScan(stream, keyword, field, kToWidth, -1) ? 1 : 0;
    }
  }
  EXPECT_GT(found, 400);
}

TEST_F(HeaderScanDifferential, WholeExtractionAgreesOnGeneratedFiles) {
  TextGenerator gen(7u);
  for (int round = 0; round < 1500; ++round) {
    ExpectSameExtraction(gen.File(gen.Below(40)));
    if (HasFatalFailure()) return;
  }
}

// Files larger than one block with each keyword placed at every offset
// around the end of the first block, behind a carriage return, in the line-end
// styles the scan treats differently; and at the start of a 127-character run
// that straddles the block end in a file with no carriage return before it.
TEST_F(HeaderScanDifferential, HeaderLinesAroundTheBlockEndAgree) {
  const long block = static_cast<long>(kHeaderScanBlock);
  const Bytes lineEnds[] = {"\r\n", "\n", ""};
  const Bytes fronts[] = {Bytes(), Bytes("\x03\x0A", 2)};
  for (const char* keyword : kKeywords) {
    for (const Bytes& front : fronts) {
      for (const Bytes& lineEnd : lineEnds) {
        for (long shift = -9; shift <= 9; ++shift) {
          SCOPED_TRACE(std::string(keyword) + ", line end " + Shown(lineEnd) + ", shift " +
                       std::to_string(shift));
          Bytes bytes = front;
          while (static_cast<long>(bytes.size()) < block - 80) {
            bytes += "Notes on the east fence, all stones sound" + lineEnd;
          }
          bytes.resize(static_cast<size_t>(block + shift - 1), 'n');
          bytes += "\r" + Bytes(keyword) + " Marta Quill" + lineEnd + Bytes(300, 'z') + "\r";
          ExpectSameExtraction(bytes);
          FILE* stream = Open(bytes);
          ASSERT_NE(stream, nullptr);
          ExpectSameScan(stream, bytes, static_cast<long>(front.size()), keyword, kHeaderScanBlock);
          EXPECT_TRUE(found_);
          if (HasFatalFailure()) return;
        }
      }
      // A carriage return early on, then 127-character runs whose start
      // falls shift bytes from the block end.
      const long runs = (block - 200) / (kLineRoom - 1);
      for (long shift = -9; shift <= 9; ++shift) {
        const long carriageReturnAt = block + shift - 1 - runs * (kLineRoom - 1);
        Bytes bytes = front;
        bytes.resize(static_cast<size_t>(carriageReturnAt), 'n');
        bytes += "\r" + Bytes(static_cast<size_t>(runs * (kLineRoom - 1)), 'r') + keyword +
                 " Jonas" + Bytes(300, 'z') + "\r";
        SCOPED_TRACE(std::string(keyword) + " starting a run, shift " + std::to_string(shift));
        ExpectSameExtraction(bytes);
        FILE* stream = Open(bytes);
        ASSERT_NE(stream, nullptr);
        ExpectSameScan(stream, bytes, static_cast<long>(front.size()), keyword, kHeaderScanBlock);
        EXPECT_TRUE(found_);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Large files of one repeated line with the keywords far down, as the
// whole-file scans meet them: carriage returns and line feeds, line feeds
// alone, and no line ends at all, each also without its last carriage return.
TEST_F(HeaderScanDifferential, LargeFilesAgree) {
  const Bytes ends[] = {"\r\n", "\n", "\r", ""};
  for (const Bytes& end : ends) {
    for (bool finalReturn : {true, false}) {
      Bytes bytes;
      while (bytes.size() < 3 * kHeaderScanBlock + 1000) {
        bytes += "Site notes: boundary stones checked along the east fence." + end;
      }
      bytes += "\rFrom: Jonas Everly\rTo: Marta Quill";
      if (finalReturn) bytes += "\r";
      ExpectSameExtraction(bytes);
      ExpectSameExtraction(Bytes("\x03\x0A", 2) + bytes);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
