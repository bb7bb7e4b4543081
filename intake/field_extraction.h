// Pre-filling a document's To, From and Subject index fields from its own
// contents: the summary strings of a Word for Windows 1.x or 2.0 document, or
// the "To:", "From:" and "Subject:" header lines of a mail or text file.
//
// Plain C stdio only: the stream is the source file opened in binary mode by
// the caller, who also closes it. Nothing here writes to it.
#pragma once

#include <cstddef>
#include <cstdio>

// Room for each field, NUL included, and the most characters each may hold.
constexpr int kToRoom = 21;
constexpr int kFromRoom = 21;
constexpr int kSubjectRoom = 41;
constexpr int kToWidth = kToRoom - 1;
constexpr int kFromWidth = kFromRoom - 1;
constexpr int kSubjectWidth = kSubjectRoom - 1;

// The text line buffer: at most 127 characters and a NUL.
constexpr int kLineRoom = 128;

// Plain text files look for their Subject among this many line reads only.
constexpr int kSubjectLineLimit = 101;

// 16-bit little-endian words found at offset 0.
constexpr unsigned kWord1Signature = 0xA59B;
constexpr unsigned kWord2Signature = 0xA5DB;
constexpr unsigned kMarkedTextSignature = 0x0A03;

// Where each Word version keeps the 32-bit offset of its summary-string table.
constexpr long kWord1TablePointer = 268;
constexpr long kWord2TablePointer = 280;

enum class ExtractReader { Word, MarkedText, PlainText };

// Fills to (kToRoom bytes), from (kFromRoom) and subject (kSubjectRoom),
// which the caller has emptied, and says which reader ran.
ExtractReader ExtractFields(FILE* stream, const char* fullPath, char* to, char* from,
                            char* subject);

// The Word reader; pointerOffset is kWord1TablePointer or kWord2TablePointer.
void ReadWordSummary(FILE* stream, long pointerOffset, char* to, char* from, char* subject);

// The text reader. A marked text file is read from the current position
// (behind its two mark bytes) for To; every other scan starts at offset 0.
void ScanHeaderLines(FILE* stream, bool markedText, char* to, char* from, char* subject);

// The text reader over a UTF-8 text: the same scans, lines and positions,
// each value converted to Windows-1252 ('?' for a character it lacks) before
// it is cut to 20, 20 or 40 characters. A marked file is read from offset 2.
void ScanUtf8HeaderLines(FILE* stream, bool markedText, char* to, char* from, char* subject);

// The whole-file header scans read the stream in blocks of this many bytes.
constexpr std::size_t kHeaderScanBlock = 64 * 1024;

// One header-line scan from the stream's current position to the end of the
// file: finds the first line that ReadTextLine would return beginning with
// keyword and copies its value into field. It gives exactly what calling
// ReadTextLine line by line would, but reads the stream blockSize bytes at a
// time. Afterwards the stream stands behind the matching line, or at its end.
bool FindFirstHeaderLine(FILE* stream, const char* keyword, char* field, int width,
                         std::size_t blockSize = kHeaderScanBlock);

// Reads one line of at most size - 1 characters into line (size is kLineRoom).
// Returns 1 when a line was read, 0 when the end of the file came first.
int ReadTextLine(FILE* stream, char* line, int size);

// 1 when line begins with keyword exactly (case counts, no leading blanks).
int StartsWithKeyword(const char* line, const char* keyword);

// Copies the value after the line's first colon into field, padded with
// blanks to exactly width characters and NUL-terminated (field holds width + 1).
void CopyFieldValue(const char* line, char* field, int width);
