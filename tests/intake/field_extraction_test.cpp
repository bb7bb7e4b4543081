/*
 * Checks that a To, From and Subject can be pulled from Word documents, plain text and marked text
 * by building each file in memory and comparing the resulting field bytes. Small builders make the
 * bytes, the fixture's Extract puts them in a temporary stream and runs ExtractFields on it, and
 * the results land in one shared set of fields with guard bytes. Tests that extract more than once
 * reset those fields first, so a value left by one case cannot satisfy the next. The last tests
 * call the line reader, the keyword compare and the value copier directly.
 */
#include "intake/field_extraction.h"

#include <gtest/gtest.h>

#include "source_file_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Fields with guard bytes behind them, so a write past a field's room shows.
struct Fields {
  static constexpr int kGuard = 16;
  // 0x7F has the same value whether char is signed or unsigned, so the byte memset writes and the
  // one GuardIntact compares stay equal.
  static constexpr char kGuardByte = '\x7F';
  char to[kToRoom + kGuard];
  char from[kFromRoom + kGuard];
  char subject[kSubjectRoom + kGuard];

  Fields() {
    // The whole array is filled, not just the guard, so a field written without its terminator
    // holds no stray zero that could hide the mistake from ExpectWithinBounds.
    std::memset(to, kGuardByte, sizeof to);
    std::memset(from, kGuardByte, sizeof from);
    std::memset(subject, kGuardByte, sizeof subject);
    // A field that the extraction leaves alone then reads as an empty string, which the tests tell
    // apart from a found but blank value.
    to[0] = from[0] = subject[0] = '\0';
  }

  static bool GuardIntact(const char* field, int room) {
    for (int i = room; i < room + kGuard; ++i) {
      if (field[i] != kGuardByte) return false;
    }
    return true;
  }

  // Each field ends within its room and nothing behind the room was touched.
  void ExpectWithinBounds() const {
    // memchr stops at the end of the room. A string function would run on into the guard bytes and
    // beyond if the terminator were missing.
    EXPECT_NE(std::memchr(to, '\0', kToRoom), nullptr);
    EXPECT_NE(std::memchr(from, '\0', kFromRoom), nullptr);
    EXPECT_NE(std::memchr(subject, '\0', kSubjectRoom), nullptr);
    EXPECT_TRUE(GuardIntact(to, kToRoom));
    EXPECT_TRUE(GuardIntact(from, kFromRoom));
    EXPECT_TRUE(GuardIntact(subject, kSubjectRoom));
  }
};

// The form the text reader gives a value: cut to width, or filled up with blanks. Padded("text
// reader", 20) is the 11 characters and 9 blanks.
std::string Padded(const std::string& value, size_t width) {
  std::string text = value.substr(0, width);
  text.resize(width, ' ');
  return text;
}

// Stores the low byte first, so 0x0003 becomes 03 00. The buffer grows with zeros when the word
// would reach past its end, and bytes outside the word keep their values.
void PutWord(Bytes& bytes, size_t at, unsigned value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Same low-byte-first order over four bytes: 0x300 is stored as 00 03 00 00.
void PutLong(Bytes& bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr size_t kTableAt = 0x300;

// A Word document: signature, table pointer, and a summary table whose byte
// count is deliberately wrong (the reader must not rely on it).
Bytes WordDocument(unsigned signature, const std::vector<std::string>& strings,
                   size_t tableAt = kTableAt) {
  // The buffer ends exactly at tableAt, so the word written there extends it by two and the
  // strings follow at tableAt + 2. tableAt must lie behind the four pointer bytes; otherwise
  // PutLong would lengthen the buffer and shift the strings away from their place.
  Bytes bytes(tableAt, '\0');
  PutWord(bytes, 0, signature);
  const size_t pointer = signature == kWord1Signature ? kWord1TablePointer : kWord2TablePointer;
  PutLong(bytes, pointer, static_cast<uint32_t>(tableAt));
  PutWord(bytes, tableAt, 0x0003);
  for (const std::string& s : strings) {
    // Each string is one length byte and then its characters, with no terminator. A single byte
    // holds at most 255, so test strings must not be longer.
    bytes.push_back(static_cast<char>(s.size()));
    bytes += s;
  }
  // Text behind the last string keeps the table from ending together with the file, so a reader
  // that takes too much picks up wrong characters instead of hitting the end.
  bytes += "trailing body text";
  return bytes;
}

// The reader finds strings by position, so the order matters: counting from 0, the title is string
// 2, the subject string 3 and the author string 6. The title is what ends up in the To field.
std::vector<std::string> Summary(const std::string& title, const std::string& subject,
                                 const std::string& author, const std::string& s4 = "Keys",
                                 const std::string& s5 = "Comments") {
  return {"NORMAL.DOT", "C:\\WINWORD", title, subject, s4, s5, author, "Revised by"};
}

// Lines with the given line end.
Bytes Lines(const std::vector<std::string>& lines, const Bytes& end) {
  Bytes bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// Lines ending in a carriage return and line feed, as DOS text files have them.
Bytes DosLines(const std::vector<std::string>& lines) { return Lines(lines, "\r\n"); }

// The line ends that must read alike: DOS, and Linux mail and text.
const Bytes kLineEnds[] = {"\r\n", "\n"};

// Lines are numbered from 1 and none starts with a keyword, so they use up line reads without
// filling a field.
std::vector<std::string> Filler(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("body line " + std::to_string(i + 1));
  return lines;
}

// A file that starts with these two bytes is expected to report MarkedText, even when its name
// ends in .DOC.
const Bytes kMark("\x03\x0A", 2);

// Gives each test its own fields and one way to run the whole extraction. A test with several
// cases assigns a fresh Fields to f_ before each one, which also restores the guard bytes.
class FieldExtraction : public kvr::testing::SourceFileTest {
 protected:

  // The path only decides whether the Word signatures are tried; the bytes
  // come from a temporary file whatever the path says.
  ExtractReader Extract(const Bytes& bytes, const char* dosPath = "C:\\MAIL\\NOTE.TXT") {
    FILE* stream = Open(bytes);
    if (stream == nullptr) return ExtractReader::PlainText;
    const ExtractReader reader = ExtractFields(stream, dosPath, f_.to, f_.from, f_.subject);
    // Checked here so that every extraction made through this helper is tested for overruns,
    // whatever the test itself looks at.
    f_.ExpectWithinBounds();
    return reader;
  }

  Fields f_;
};

// ---------------------------------------------------------------- the reader

// A Word document whose early bytes also hold a text header line, so that the
// same bytes show which reader ran: the Word reader gives the title, the text
// reader the "To:" line.
Bytes AmbiguousWordDocument(unsigned signature) {
  Bytes bytes = WordDocument(signature, Summary("Quarterly report", "Sales", "Ann Smith"));
  const Bytes header = "\rTo: text reader\r";
  // The header goes in behind the two signature bytes and replaces as many bytes as it has, so the
  // table stays where the pointer says. Its leading carriage return ends the line begun by the
  // signature, which puts "To:" at a line start.
  bytes.replace(2, header.size(), header);
  return bytes;
}

TEST_F(FieldExtraction, OnlyTheTextAfterTheFirstDotDecidesWhetherWordIsTried) {
  struct Case {
    const char* path;
    unsigned signature;
    ExtractReader reader;
  };
  // The first dot counts even in a directory name: C:\MY.DIR\x.doc gives "DIR\x.doc", which is not
  // DOC. REPORT.DOC.BAK gives "DOC.BAK" and fails likewise. Upper and lower case are treated
  // alike.
  const Case cases[] = {
      {"C:\\DOCS\\report.doc", kWord1Signature, ExtractReader::Word},
      {"C:\\DOCS\\REPORT.DOC", kWord1Signature, ExtractReader::Word},
      {"C:\\DOCS\\Report.Doc", kWord2Signature, ExtractReader::Word},
      {"C:\\DOCS\\REPORT.TXT", kWord1Signature, ExtractReader::PlainText},
      {"C:\\MY.DIR\\x.doc", kWord1Signature, ExtractReader::PlainText},
      {"C:\\DOCS\\REPORT.DOC.BAK", kWord2Signature, ExtractReader::PlainText},
      {"C:\\DOCS\\REPORT.DO", kWord2Signature, ExtractReader::PlainText},
      {"C:\\DOCS\\REPORT", kWord1Signature, ExtractReader::PlainText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    f_ = Fields();
    EXPECT_EQ(Extract(AmbiguousWordDocument(c.signature), c.path), c.reader);
    if (c.reader == ExtractReader::Word) {
      EXPECT_STREQ(f_.to, "Quarterly report");
      EXPECT_STREQ(f_.subject, "Sales");
      EXPECT_STREQ(f_.from, "Ann Smith");
    } else {
      // The padding is a second sign of which reader ran, since Word strings are stored without
      // it.
      EXPECT_EQ(std::string(f_.to), Padded("text reader", kToWidth));
      EXPECT_STREQ(f_.subject, "");
    }
  }
}

TEST_F(FieldExtraction, DocFilesWithoutAWordSignatureAreReadAsText) {
  struct Case {
    Bytes bytes;
    ExtractReader reader;
    std::string to;
  };
  // The .DOC name allows the Word check, but the first two bytes have to confirm it. Files too
  // short to hold both bytes must fall through to the text reader and yield empty fields.
  const Case cases[] = {
      {DosLines({"To: Bob", "From: Ann"}), ExtractReader::PlainText, Padded("Bob", kToWidth)},
      {kMark + DosLines({"To: Bob", "From: Ann"}), ExtractReader::MarkedText,
       Padded("Bob", kToWidth)},
      // Only the first byte of a signature: not a Word document.
      {Bytes("\x9B", 1), ExtractReader::PlainText, ""},
      {Bytes(), ExtractReader::PlainText, ""},
  };
  for (const Case& c : cases) {
    f_ = Fields();
    EXPECT_EQ(Extract(c.bytes, "C:\\LETTERS\\BOB.DOC"), c.reader);
    EXPECT_EQ(std::string(f_.to), c.to);
  }
}

TEST_F(FieldExtraction, AnEmptyFileYieldsThreeEmptyFields) {
  EXPECT_EQ(Extract(Bytes()), ExtractReader::PlainText);
  // Empty, not blank: padding is written when a header line is found, and here there is none.
  EXPECT_STREQ(f_.to, "");
  EXPECT_STREQ(f_.from, "");
  EXPECT_STREQ(f_.subject, "");
}

// ---------------------------------------------------------------- Word reader

TEST_F(FieldExtraction, WordStringsAreCutToTheFieldWithoutPadding) {
  const std::string title25 = "A title of twenty-five ch";
  ASSERT_EQ(title25.size(), 25u);
  // The author still has to be found behind this subject, so the reader must pass over all 200
  // bytes and not just those it keeps. Otherwise it would take an 'S', value 83, as the next
  // length.
  const std::string subject200(200, 'S');
  EXPECT_EQ(Extract(WordDocument(kWord1Signature, Summary(title25, subject200, "Ann Smith")),
                    "C:\\DOCS\\LONG.DOC"),
            ExtractReader::Word);
  EXPECT_EQ(std::string(f_.to), title25.substr(0, kToWidth));
  EXPECT_EQ(std::string(f_.subject), std::string(kSubjectWidth, 'S'));
  EXPECT_STREQ(f_.from, "Ann Smith");
}

TEST_F(FieldExtraction, Word2ReadsItsTablePointerAndSkipsEmptyStrings) {
  // The two empty strings before the author are a zero length byte each, but still count as
  // positions. Dropping them from the count would make the reader take a later string as the
  // author.
  Bytes bytes = WordDocument(kWord2Signature, Summary("Minutes", "Board meeting", "J. Doe", "", ""));
  // A Word 1.x pointer in the same file leads nowhere useful; 2.0 must not use it.
  PutLong(bytes, kWord1TablePointer, 0x10);
  EXPECT_EQ(Extract(bytes, "C:\\DOCS\\MINUTES.DOC"), ExtractReader::Word);
  EXPECT_STREQ(f_.to, "Minutes");
  EXPECT_STREQ(f_.subject, "Board meeting");
  EXPECT_STREQ(f_.from, "J. Doe");
}

TEST_F(FieldExtraction, WordStringsAreCopiedAsTheyStand) {
  // Leading blanks, the tab, the trailing blank and the bytes above 7Fh must all survive. The text
  // reader, by contrast, drops the blanks after the colon.
  const std::string title = "  R\xE9sum\xE9\t ";
  EXPECT_EQ(Extract(WordDocument(kWord1Signature, Summary(title, "", "ann")), "C:\\CV.DOC"),
            ExtractReader::Word);
  EXPECT_EQ(std::string(f_.to), title);
  EXPECT_STREQ(f_.subject, "");
  EXPECT_STREQ(f_.from, "ann");
}

TEST_F(FieldExtraction, ADamagedWordDocumentStopsAtTheEndOfTheFile) {
  const Bytes whole = WordDocument(kWord1Signature, Summary("Title", "Subject line", "Author"));
  // Offsets of the pieces of the table built above.
  const size_t title = kTableAt + 2 + 1 + 10 + 1 + 10;  // length byte of string 2
  const size_t subject = title + 1 + 5;                  // length byte of string 3

  struct Case {
    const char* what;
    Bytes bytes;
    std::string to, subject, from;
  };
  Bytes pastEnd = whole;
  // This offset still fits a signed 32-bit number, while FFFFFFFFh below would turn into -1 if it
  // were taken as signed, so the two cases cover both readings of the pointer.
  PutLong(pastEnd, kWord1TablePointer, 0x7FFFFFF0u);
  Bytes farPastEnd = whole;
  PutLong(farPastEnd, kWord1TablePointer, 0xFFFFFFFFu);
  // A string cut off by the end of the file keeps the characters that were there, and fields after
  // it stay empty. In the last case the file ends two characters into "Keys", so the author's
  // position is not reached.
  const Case cases[] = {
      {"pointer itself missing", whole.substr(0, 270), "", "", ""},
      {"table offset past the end", pastEnd, "", "", ""},
      {"table offset at the top of the range", farPastEnd, "", "", ""},
      {"ends inside the byte count", whole.substr(0, kTableAt + 1), "", "", ""},
      {"ends inside the title", whole.substr(0, title + 1 + 3), "Tit", "", ""},
      {"ends inside the subject", whole.substr(0, subject + 1 + 7), "Title", "Subject", ""},
      {"ends before the author", whole.substr(0, subject + 1 + 12 + 3), "Title", "Subject line",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f_ = Fields();
    // The signature settles the reader. A broken table does not send the file on to the text
    // reader.
    EXPECT_EQ(Extract(c.bytes, "C:\\DOCS\\BROKEN.DOC"), ExtractReader::Word);
    EXPECT_EQ(std::string(f_.to), c.to);
    EXPECT_EQ(std::string(f_.subject), c.subject);
    EXPECT_EQ(std::string(f_.from), c.from);
  }

  // Lengths of 255 running far past the end: fields stay within their widths.
  Bytes longLengths = whole.substr(0, kTableAt + 2);
  // Strings 0 and 1 are empty and the title claims 255 characters with 30 present. The explicit
  // length 3 is needed because the literal starts with a zero byte and would otherwise make an
  // empty string.
  longLengths += Bytes("\x00\x00\xFF", 3) + Bytes(30, 'x');
  f_ = Fields();
  EXPECT_EQ(Extract(longLengths, "C:\\DOCS\\BROKEN.DOC"), ExtractReader::Word);
  EXPECT_EQ(std::string(f_.to), Bytes(kToWidth, 'x'));
  EXPECT_STREQ(f_.subject, "");
  EXPECT_STREQ(f_.from, "");
}

// ---------------------------------------------------------------- text reader

TEST_F(FieldExtraction, PlainTextHeaderLinesFillAllThreeFields) {
  std::vector<std::string> lines = Filler(40);
  lines.insert(lines.begin() + 2, "Subject: Budget for 1994");
  lines.insert(lines.begin() + 10, "To: Carol");
  lines.push_back("From: Dave Brown");
  lines.push_back("To: a second To line");
  EXPECT_EQ(Extract(DosLines(lines)), ExtractReader::PlainText);
  EXPECT_EQ(std::string(f_.to), Padded("Carol", kToWidth));
  EXPECT_EQ(std::string(f_.from), Padded("Dave Brown", kFromWidth));
  EXPECT_EQ(std::string(f_.subject), Padded("Budget for 1994", kSubjectWidth));
}

TEST_F(FieldExtraction, KeywordMustStandAtTheStartInItsOwnCapitals) {
  struct Case {
    const char* line;
    std::string to;
  };
  // Blanks after the colon are skipped but a tab is kept. A bare "To:" gives a field full of
  // blanks, while a line that does not match leaves it empty, so the two outcomes can be told
  // apart.
  const Case cases[] = {
      {"To:Alice", Padded("Alice", kToWidth)},
      {"To:     Alice", Padded("Alice", kToWidth)},
      {"To:\tAlice", Padded("\tAlice", kToWidth)},
      {"To:  Alice Jones  ", Padded("Alice Jones  ", kToWidth)},
      {"To: Ren\xE9", Padded("Ren\xE9", kToWidth)},
      {"To:", Padded("", kToWidth)},
      {"To: Alice Marie Anne Josephine", "Alice Marie Anne Jos"},
      {"TO: Alice", ""},
      {"to: Alice", ""},
      {" To: Alice", ""},
      {"To Alice", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f_ = Fields();
    Extract(DosLines({"Hello", c.line, "Body"}));
    EXPECT_EQ(std::string(f_.to), c.to);
  }
}

TEST_F(FieldExtraction, ALongSubjectIsCutAtItsWidth) {
  // The whole line is 69 characters, short enough for one line read, so the cut comes from the
  // field's width and not from the line reader.
  const std::string value(60, 'v');
  Extract(DosLines({"Subject: " + value, "From: x"}));
  EXPECT_EQ(std::string(f_.subject), std::string(kSubjectWidth, 'v'));
  EXPECT_EQ(std::string(f_.from), Padded("x", kFromWidth));
}

TEST_F(FieldExtraction, PlainSubjectIsLookedForInTheFirst101LineReadsOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    bool found;
  };
  // Every call of the line reader counts: a 200-character line takes two.
  std::vector<std::string> withLongLine = Filler(99);
  withLongLine.push_back(std::string(200, 'L'));
  std::vector<std::string> withEmptyLines = Filler(99);
  // Here 99 lines and two empty ones make 101 reads, so skipping empty lines without counting them
  // would wrongly bring the Subject line within the limit.
  withEmptyLines.insert(withEmptyLines.end(), {"", ""});
  const Case cases[] = {
      {"on line 101", Filler(100), true},
      {"on line 102", Filler(101), false},
      {"line 101, but a long line before it", withLongLine, false},
      {"empty lines count too", withEmptyLines, false},
  };
  for (const Bytes& end : kLineEnds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (end == "\n" ? ", line feeds" : ", DOS lines"));
      std::vector<std::string> lines = c.before;
      lines.push_back("Subject: Far down");
      lines.push_back("To: Ann");  // To has no such limit
      const std::string subject = c.found ? Padded("Far down", kSubjectWidth) : "";

      f_ = Fields();
      EXPECT_EQ(Extract(Lines(lines, end)), ExtractReader::PlainText);
      EXPECT_EQ(std::string(f_.subject), subject);
      EXPECT_EQ(std::string(f_.to), Padded("Ann", kToWidth));

      f_ = Fields();
      // With the mark in front the same lines give a subject in all four cases, because the limit
      // applies to plain text alone.
      EXPECT_EQ(Extract(kMark + Lines(lines, end)), ExtractReader::MarkedText);
      EXPECT_EQ(std::string(f_.subject), Padded("Far down", kSubjectWidth));
    }
  }
}

TEST_F(FieldExtraction, SubjWithinTheLimitOnlyWhenNoSubjectLineIsFound) {
  struct Case {
    const char* what;
    int subjAt;     // index of the "Subj:" line, -1 for none
    int subjectAt;  // index of the "Subject:" line, -1 for none
    std::string subject;
  };
  const Case cases[] = {
      {"both", 2, 49, Padded("the long form", kSubjectWidth)},
      {"Subj only", 2, -1, Padded("the short form", kSubjectWidth)},
      {"Subject out of reach", 2, 150, Padded("the short form", kSubjectWidth)},
      {"Subj on line 102", 101, -1, ""},
      {"Subj on line 101", 100, -1, Padded("the short form", kSubjectWidth)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = Filler(200);
    // Header lines replace filler lines instead of being inserted, so the indexes in the table
    // remain the true positions.
    if (c.subjAt >= 0) lines[c.subjAt] = "Subj: the short form";
    if (c.subjectAt >= 0) lines[c.subjectAt] = "Subject: the long form";
    f_ = Fields();
    Extract(DosLines(lines));
    EXPECT_EQ(std::string(f_.subject), c.subject);
  }

  // A marked file knows no "Subj:" lines.
  f_ = Fields();
  EXPECT_EQ(Extract(kMark + DosLines({"x", "Subj: the short form"})), ExtractReader::MarkedText);
  EXPECT_STREQ(f_.subject, "");
}

TEST_F(FieldExtraction, MarkedFileRescansFromTheMarkAfterTheToScan) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string to, from, subject;
  };
  // The mark's own line feed does not end a line: the rescans see the mark
  // bytes at the front of the first line, whatever the file's line ends.
  const Case cases[] = {
      {"To right after the mark", {"To: Bob", "From: Ann"}, Padded("Bob", kToWidth),
       Padded("Ann", kFromWidth), ""},
      {"From right after the mark", {"From: Ann", "To: Bob"}, Padded("Bob", kToWidth), "", ""},
      {"Subject right after the mark", {"Subject: Hi", "From: Ann"}, "", Padded("Ann", kFromWidth),
       ""},
      {"later lines", {"", "From: Ann", "Subject: Hi"}, "", Padded("Ann", kFromWidth),
       Padded("Hi", kSubjectWidth)},
  };
  for (const Bytes& end : kLineEnds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (end == "\n" ? ", line feeds" : ", DOS lines"));
      f_ = Fields();
      EXPECT_EQ(Extract(kMark + Lines(c.lines, end)), ExtractReader::MarkedText);
      EXPECT_EQ(std::string(f_.to), c.to);
      EXPECT_EQ(std::string(f_.from), c.from);
      EXPECT_EQ(std::string(f_.subject), c.subject);
    }
  }
  // A first line longer than a line holds goes on as the next line, counted
  // with the mark's 03h: "From:" behind 126 more characters starts a line.
  f_ = Fields();
  // 03h and 126 characters fill a line of 127, so "From:" opens the next one.
  Extract(kMark + std::string(126, 'm') + "From: Ann\n");
  EXPECT_EQ(std::string(f_.from), Padded("Ann", kFromWidth));
  f_ = Fields();
  // With one character fewer the first line also takes the "F", and the next starts with "rom:",
  // which matches no keyword.
  Extract(kMark + std::string(125, 'm') + "From: Ann\n");
  EXPECT_STREQ(f_.from, "");
}

TEST_F(FieldExtraction, ALastLineWithoutItsLineEndIsNeverSeen) {
  for (const Bytes& end : kLineEnds) {
    SCOPED_TRACE(end == "\n" ? "line feeds" : "DOS lines");
    f_ = Fields();
    // "To: Bob" runs into the end of the file, and ReadTextLine does not return such a remainder
    // as a line. From and Subject are found because their lines are ended.
    Extract("Subject: Hi" + end + "From: Ann" + end + "To: Bob");
    EXPECT_STREQ(f_.to, "");
    EXPECT_EQ(std::string(f_.from), Padded("Ann", kFromWidth));
    EXPECT_EQ(std::string(f_.subject), Padded("Hi", kSubjectWidth));
  }
}

// The same mail with every kind of line end gives the same three fields.
TEST_F(FieldExtraction, LineFeedFilesGiveTheirHeaderLinesAsDosFilesDo) {
  const std::vector<std::string> mail = {
      "Return-Path: <ann@example.org>",       "From: Ann Smith <ann@example.org>",
      "To: Bob Jones <bob@example.org>",      "Subject: Minutes of the site meeting",
      "",                                     "Bob, the minutes are attached."};
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The last case puts an empty line after each mail line, since the carriage return takes just
  // the first line feed with it.
  const Case cases[] = {
      {"carriage return and line feed", Lines(mail, "\r\n")},
      {"line feed alone", Lines(mail, "\n")},
      {"carriage return alone", Lines(mail, "\r")},
      {"blank lines as line feeds between DOS lines", Lines(mail, "\r\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f_ = Fields();
    EXPECT_EQ(Extract(c.bytes), ExtractReader::PlainText);
    // Twenty characters are kept, which cuts the address after "examp".
    EXPECT_EQ(std::string(f_.to), "Bob Jones <bob@examp");
    EXPECT_EQ(std::string(f_.from), "Ann Smith <ann@examp");
    EXPECT_EQ(std::string(f_.subject), Padded("Minutes of the site meeting", kSubjectWidth));
  }
}

// A stream that opens but cannot be read (on Linux, a directory) fails every
// read without ever reaching its end; the scans must still finish.
TEST_F(FieldExtraction, AStreamThatCannotBeReadLeavesTheFieldsEmpty) {
  // Opened here and not through Extract, because the stream has to be the directory itself. The
  // close and the bounds check that follow are therefore done by hand.
  FILE* stream = std::fopen(dir_.c_str(), "rb");
  if (stream == nullptr) GTEST_SKIP() << "directories cannot be opened as streams here";
  EXPECT_EQ(ExtractFields(stream, dir_.c_str(), f_.to, f_.from, f_.subject),
            ExtractReader::PlainText);
  // Shows that the reads really failed, without which the empty fields would prove nothing. It
  // must come before fclose, after which the stream may not be used.
  EXPECT_NE(std::ferror(stream), 0);
  std::fclose(stream);
  EXPECT_STREQ(f_.to, "");
  EXPECT_STREQ(f_.from, "");
  EXPECT_STREQ(f_.subject, "");
  f_.ExpectWithinBounds();
}

// ---------------------------------------------------------------- pieces

TEST_F(FieldExtraction, ReadTextLineSplitsOnLineEndsAndLongRuns) {
  const std::string long127(127, 'a');
  // "\r\n" is one line end, but "\r\r", "\n\n" and "\n\r" are two each and leave an empty line
  // between them. The closing "tail" has no line end.
  FILE* stream = Open("one\r\ntwo\n\nthree\r\r" + long127 + "\r\n" + long127 + "\n" + long127 +
                      "bc\n\rtail");
  ASSERT_NE(stream, nullptr);
  // Four bytes beyond the size passed to the reader keep their '#' unless it writes past its room,
  // which the last loop checks.
  char line[kLineRoom + 4];
  std::memset(line, '#', sizeof line);
  // A run of 127 characters ends its line; the line end behind it then ends an
  // empty one, a carriage return with the line feed that follows it.
  const std::vector<std::string> expected = {"one", "two", "", "three", "", long127, "",
                                             long127, "", long127, "bc", ""};
  for (const std::string& want : expected) {
    ASSERT_EQ(ReadTextLine(stream, line, kLineRoom), 1);
    EXPECT_EQ(std::string(line), want);
  }
  // "tail" is used up by this call but reported as 0, together with the end of the file. That is
  // why an unfinished last line is missed by the header scans.
  EXPECT_EQ(ReadTextLine(stream, line, kLineRoom), 0);
  EXPECT_TRUE(std::feof(stream));
  for (int i = kLineRoom; i < kLineRoom + 4; ++i) EXPECT_EQ(line[i], '#');
}

TEST(FieldExtractionPieces, StartsWithKeywordComparesExactly) {
  EXPECT_EQ(StartsWithKeyword("Subject: x", "Subject:"), 1);
  EXPECT_EQ(StartsWithKeyword("Subject:", "Subject:"), 1);
  // Both share "Subj", then 'e' meets ':'. The colon is what keeps the short keyword from matching
  // the long form.
  EXPECT_EQ(StartsWithKeyword("Subject: x", "Subj:"), 0);
  EXPECT_EQ(StartsWithKeyword("Subj: x", "Subject:"), 0);
  EXPECT_EQ(StartsWithKeyword("SUBJECT: x", "Subject:"), 0);
  // The line is shorter than the keyword, so the compare has to stop at the line's terminator and
  // report no match.
  EXPECT_EQ(StartsWithKeyword("Subjec", "Subject:"), 0);
  EXPECT_EQ(StartsWithKeyword("", "To:"), 0);
}

TEST(FieldExtractionPieces, CopyFieldValueTakesTheTextAfterTheFirstColon) {
  char field[kSubjectRoom + 4];
  std::memset(field, '#', sizeof field);
  // The value begins after the first colon and the blanks behind it; the later colon in "10:30"
  // belongs to the text.
  CopyFieldValue("Subject:   Re: 10:30 meeting", field, kSubjectWidth);
  EXPECT_EQ(std::string(field), Padded("Re: 10:30 meeting", kSubjectWidth));
  for (int i = kSubjectRoom; i < kSubjectRoom + 4; ++i) EXPECT_EQ(field[i], '#');

  char to[kToRoom];
  // Nothing is left once the blanks are skipped, so the field becomes 20 blanks instead of staying
  // empty.
  CopyFieldValue("To:       ", to, kToWidth);
  EXPECT_EQ(std::string(to), std::string(kToWidth, ' '));
}

}  // namespace
