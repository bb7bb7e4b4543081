#include "intake/field_extraction.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace {

// The line reader is the hot loop (a large file without header lines is read
// end to end two or three times), so the stream's lock is not taken per byte.
inline int NextByte(FILE* stream) { return getc_unlocked(stream); }

// A 16-bit little-endian word from the current position; false at end of file.
bool ReadWord(FILE* stream, unsigned* value) {
  const int lo = NextByte(stream);
  const int hi = NextByte(stream);
  if (lo == EOF || hi == EOF) return false;
  *value = static_cast<unsigned>(lo) | (static_cast<unsigned>(hi) << 8);
  return true;
}

bool ReadLong(FILE* stream, unsigned long* value) {
  unsigned long result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int c = NextByte(stream);
    if (c == EOF) return false;
    result |= static_cast<unsigned long>(c) << shift;
  }
  *value = result;
  return true;
}

bool SkipBytes(FILE* stream, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (NextByte(stream) == EOF) return false;
  }
  return true;
}

// A counted string that nobody wants: its length byte, then that many bytes.
bool SkipCountedString(FILE* stream) {
  const int length = NextByte(stream);
  if (length == EOF) return false;
  return SkipBytes(stream, static_cast<unsigned>(length));
}

// A counted string into field: its first width bytes as they stand, no
// padding. On a short file the field keeps what was read and the result is
// false, so the caller stops and leaves the later fields empty.
bool TakeCountedString(FILE* stream, char* field, int width) {
  const int length = NextByte(stream);
  if (length == EOF) return false;
  const int kept = length < width ? length : width;
  int stored = 0;
  bool complete = true;
  while (stored < kept) {
    const int c = NextByte(stream);
    if (c == EOF) {
      complete = false;
      break;
    }
    field[stored++] = static_cast<char>(c);
  }
  field[stored] = '\0';
  if (!complete) return false;
  return SkipBytes(stream, static_cast<unsigned>(length - kept));
}

bool EqualsIgnoringCase(const char* text, const char* upper) {
  for (;; ++text, ++upper) {
    char c = *text;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *upper) return false;
    if (c == '\0') return true;
  }
}

// The test looks behind the first '.' anywhere in the path, directory
// included, so a file inside a directory such as MY.DIR never counts.
bool IsDocName(const char* fullPath) {
  for (const char* p = fullPath; *p != '\0'; ++p) {
    if (*p == '.') return EqualsIgnoringCase(p + 1, "DOC");
  }
  return false;
}

// One header-line scan from the stream's current position, line by line. A
// limit below zero reads to the end of the file; otherwise every call of the
// line reader counts towards it, whether or not a line came back. A read
// error ends the scan as the end of the file does: a stream that keeps
// failing would otherwise be read for ever.
bool ScanForKeyword(FILE* stream, const char* keyword, char* field, int width, int limit) {
  char line[kLineRoom];
  for (int reads = 0; limit < 0 || reads < limit; ++reads) {
    if (std::feof(stream) || std::ferror(stream)) return false;
    if (ReadTextLine(stream, line, kLineRoom) == 1 && StartsWithKeyword(line, keyword) == 1) {
      CopyFieldValue(line, field, width);
      return true;
    }
  }
  return false;
}

constexpr int kWholeFile = -1;

void Rewind(FILE* stream) { std::fseek(stream, 0L, SEEK_SET); }

constexpr std::size_t kLineLength = kLineRoom - 1;

// Index of the first c in block[from, end), or end.
std::size_t NextByteAt(const char* block, std::size_t from, std::size_t end, char c) {
  const void* found = std::memchr(block + from, c, end - from);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - block)
                          : end;
}

enum class Prefix { Differs, Matches, RunsPastBlock };

// Whether the line starting at block[at] begins with keyword, as far as the
// block shows it. No keyword holds a line end, so the bytes must match as
// they stand.
Prefix LineBeginsWith(const char* block, std::size_t at, std::size_t end, const char* keyword) {
  for (const char* k = keyword; *k != '\0'; ++k, ++at) {
    if (at == end) return Prefix::RunsPastBlock;
    if (block[at] != *k) return Prefix::Differs;
  }
  return Prefix::Matches;
}

// A marked file's mark belongs to its first line: a rescan from offset 0 meets
// the mark bytes first, so that line can hold no keyword. It is passed over
// with one character less than a line holds, the 03h it begins with.
void RewindPastMark(FILE* stream) {
  char line[kLineRoom];
  std::fseek(stream, 2L, SEEK_SET);
  ReadTextLine(stream, line, kLineRoom - 1);
}

}  // namespace

ExtractReader ExtractFields(FILE* stream, const char* fullPath, char* to, char* from,
                            char* subject) {
  unsigned word = 0;
  if (IsDocName(fullPath)) {
    Rewind(stream);
    if (ReadWord(stream, &word)) {
      if (word == kWord1Signature) {
        ReadWordSummary(stream, kWord1TablePointer, to, from, subject);
        return ExtractReader::Word;
      }
      if (word == kWord2Signature) {
        ReadWordSummary(stream, kWord2TablePointer, to, from, subject);
        return ExtractReader::Word;
      }
    }
  }
  Rewind(stream);
  if (ReadWord(stream, &word) && word == kMarkedTextSignature) {
    ScanHeaderLines(stream, true, to, from, subject);
    return ExtractReader::MarkedText;
  }
  Rewind(stream);
  ScanHeaderLines(stream, false, to, from, subject);
  return ExtractReader::PlainText;
}

// The summary table is trusted no further than the file reaches: a table
// offset or a string length that runs past the end stops the reader there.
// The string being read keeps what was read of it, the fields after it stay
// empty, and nothing is stored beyond a field's width and its NUL.
void ReadWordSummary(FILE* stream, long pointerOffset, char* to, char* from, char* subject) {
  if (std::fseek(stream, pointerOffset, SEEK_SET) != 0) return;
  unsigned long table = 0;
  if (!ReadLong(stream, &table)) return;
  if (table > static_cast<unsigned long>(LONG_MAX)) return;
  if (std::fseek(stream, static_cast<long>(table), SEEK_SET) != 0) return;

  if (!SkipBytes(stream, 2)) return;  // the table's byte count, not relied on
  if (!SkipCountedString(stream) || !SkipCountedString(stream)) return;
  if (!TakeCountedString(stream, to, kToWidth)) return;            // title
  if (!TakeCountedString(stream, subject, kSubjectWidth)) return;  // subject
  if (!SkipCountedString(stream) || !SkipCountedString(stream)) return;
  TakeCountedString(stream, from, kFromWidth);                     // author
}

namespace {

// The text reader's scans, each value copied at its width.
void ScanAtWidths(FILE* stream, bool markedText, char* to, char* from, char* subject, int toWidth, int fromWidth,
                  int subjectWidth) {
  // A marked file's To scan starts behind the mark; the later scans start
  // again at offset 0 and so meet the mark bytes at the front of their first line.
  FindFirstHeaderLine(stream, "To:", to, toWidth);
  if (markedText) {
    RewindPastMark(stream);
    FindFirstHeaderLine(stream, "From:", from, fromWidth);
    RewindPastMark(stream);
    FindFirstHeaderLine(stream, "Subject:", subject, subjectWidth);
    return;
  }
  Rewind(stream);
  FindFirstHeaderLine(stream, "From:", from, fromWidth);
  Rewind(stream);
  if (ScanForKeyword(stream, "Subject:", subject, subjectWidth, kSubjectLineLimit)) return;
  Rewind(stream);
  ScanForKeyword(stream, "Subj:", subject, subjectWidth, kSubjectLineLimit);
}

// A value of a UTF-8 line in Windows-1252, cut and padded to the field's width.
void TakeUtf8Value(const char* value, char* field, int width) {
  if (value[0] == '\0') return;  // not found: the field stays empty
  const std::string ansi = kvr::text::Utf8ToAnsi(value);
  int n = 0;
  for (; n < width && n < static_cast<int>(ansi.size()); ++n) field[n] = ansi[static_cast<size_t>(n)];
  for (; n < width; ++n) field[n] = ' ';
  field[width] = '\0';
}

}  // namespace

void ScanHeaderLines(FILE* stream, bool markedText, char* to, char* from, char* subject) {
  ScanAtWidths(stream, markedText, to, from, subject, kToWidth, kFromWidth, kSubjectWidth);
}

void ScanUtf8HeaderLines(FILE* stream, bool markedText, char* to, char* from, char* subject) {
  // Each value is taken whole (a line holds at most 127 bytes), so that the
  // cut counts Windows-1252 characters, not UTF-8 bytes.
  char wide[3][kLineRoom] = {};
  std::fseek(stream, markedText ? 2L : 0L, SEEK_SET);
  constexpr int kWhole = static_cast<int>(kLineLength);
  ScanAtWidths(stream, markedText, wide[0], wide[1], wide[2], kWhole, kWhole, kWhole);
  TakeUtf8Value(wide[0], to, kToWidth);
  TakeUtf8Value(wide[1], from, kFromWidth);
  TakeUtf8Value(wide[2], subject, kSubjectWidth);
}

// Lines are found in the block itself: a carriage return or a line feed ends
// one, and so does the 127th stored character, which is why stored characters
// are counted. (Where a block ends between a carriage return and its line
// feed, the line feed ends an empty line here, which holds no keyword; these
// scans count no lines.) Only a line that may begin with the keyword
// is read again, from its own start, through ReadTextLine; that settles a
// keyword cut off by the end of the block and gives the value to copy.
bool FindFirstHeaderLine(FILE* stream, const char* keyword, char* field, int width,
                         std::size_t blockSize) {
  long base = std::ftell(stream);  // file offset of block[0]
  if (base < 0) return ScanForKeyword(stream, keyword, field, width, kWholeFile);
  std::vector<char> buffer(blockSize > 0 ? blockSize : 1);
  char* const block = buffer.data();
  const std::size_t room = buffer.size();
  char line[kLineRoom];

  std::size_t end = std::fread(block, 1, room, stream);
  std::size_t at = 0;
  std::size_t stored = 0;    // characters of the current line before block[at]
  bool lineStart = true;
  // Where the next carriage return and line feed are; stale once passed.
  std::size_t cr = 0;
  std::size_t lf = 0;
  bool crKnown = false;
  bool lfKnown = false;

  for (;;) {
    if (at == end) {
      // A short block is the end of the file or a read error; the line in
      // hand is then a last line without its line end, never returned.
      if (end < room) return false;
      base += static_cast<long>(end);
      end = std::fread(block, 1, room, stream);
      at = 0;
      crKnown = lfKnown = false;
      continue;
    }
    if (lineStart) {
      lineStart = false;
      if (LineBeginsWith(block, at, end, keyword) != Prefix::Differs) {
        if (std::fseek(stream, base + static_cast<long>(at), SEEK_SET) != 0) return false;
        if (ReadTextLine(stream, line, kLineRoom) != 1) return false;
        if (StartsWithKeyword(line, keyword) == 1) {
          CopyFieldValue(line, field, width);
          return true;
        }
        // The keyword was cut off and did not go on: go on behind that line,
        // whose line end ReadTextLine has taken.
        base = std::ftell(stream);
        if (base < 0) return false;
        end = std::fread(block, 1, room, stream);
        at = 0;
        lineStart = true;
        crKnown = lfKnown = false;
        continue;
      }
    }
    if (!crKnown || cr < at) {
      cr = NextByteAt(block, at, end, '\r');
      crKnown = true;
    }
    if (!lfKnown || lf < at) {
      lf = NextByteAt(block, at, end, '\n');
      lfKnown = true;
    }
    const std::size_t stop = cr < lf ? cr : lf;
    const std::size_t left = kLineLength - stored;
    if (stop - at >= left) {
      // The 127th character ends the line; what follows starts the next.
      at += left;
      stored = 0;
      lineStart = true;
      continue;
    }
    stored += stop - at;
    at = stop;
    if (at == end) continue;
    // A carriage return and the line feed behind it are one line end.
    at += block[at] == '\r' && at + 1 < end && block[at + 1] == '\n' ? 2 : 1;
    stored = 0;
    lineStart = true;
  }
}

int ReadTextLine(FILE* stream, char* line, int size) {
  if (size < 2) {
    if (size == 1) line[0] = '\0';
    return 0;
  }
  int stored = 0;
  for (;;) {
    const int c = NextByte(stream);
    if (c == EOF) {
      line[stored] = '\0';  // a partial last line is never handed back
      return 0;
    }
    if (c == '\r') {
      // A line feed right behind the return belongs to it, so DOS files
      // read exactly as they did before line feeds ended lines.
      const int next = NextByte(stream);
      if (next != '\n' && next != EOF) std::ungetc(next, stream);
      break;
    }
    // A line feed alone ends the line too: mail and text written on Linux.
    if (c == '\n') break;
    line[stored++] = static_cast<char>(c);
    if (stored == size - 1) break;
  }
  line[stored] = '\0';
  return 1;
}

int StartsWithKeyword(const char* line, const char* keyword) {
  for (; *keyword != '\0'; ++line, ++keyword) {
    if (*line != *keyword) return 0;
  }
  return 1;
}

void CopyFieldValue(const char* line, char* field, int width) {
  const char* p = line;
  while (*p != '\0' && *p != ':') ++p;
  if (*p == ':') ++p;
  while (*p == ' ') ++p;
  int n = 0;
  for (; n < width && p[n] != '\0'; ++n) field[n] = p[n];
  for (; n < width; ++n) field[n] = ' ';
  field[width] = '\0';
}
