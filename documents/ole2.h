// The readers of compound (OLE2) files: the container and its property sets
// through libgsf, and the record streams of Word 6 to 2003, Excel 5 to 2003,
// PowerPoint 97 to 2003 and Outlook messages by the readers here, which no
// maintained library reads. Each record reader takes a stream's bytes, so
// that the tests and the fuzz targets can give it any.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>


#include "documents/readers.h"

// libgsf's own name for a compound file's storage (gsf/gsf-fwd.h).
typedef struct _GsfInfile GsfInfile;

namespace kvr::documents::internal {

enum class Ole2Kind { None, Word, Excel, PowerPoint, Message, Other };

// A compound file's documents: the kind its streams name and, for the first
// four, its fields and text. Other: none of those streams, left to the
// Document Liberation readers (Works, StarOffice in a compound file).
Ole2Kind ReadOle2Document(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                          RawDocument* out);

// What a record reader made of its stream.
enum class StreamText { Read, Encrypted, Unreadable };

// The table stream a WordDocument stream names ("0Table" or "1Table"), or
// null for a Word 6/95 document, whose tables are in the WordDocument stream.
const char* WordTableStreamName(const std::string& word);
// Word 6 to 2003: the main text, footnotes, comments, endnotes and text boxes
// by the piece table, field results without their codes.
StreamText WordText(const std::string& word, const std::string& table, const Budget& budget, std::string* text);
// Excel 5 to 2003 (BIFF5 and BIFF8): each worksheet's name, then its rows,
// a tab between cells, the shared strings resolved.
StreamText ExcelText(const std::string& workbook, const Budget& budget, std::string* text);
// PowerPoint 97 to 2003: the text atoms, slide by slide, a blank line between.
StreamText PowerPointText(const std::string& document, const Budget& budget, std::string* text);

// A message's compressed RTF body (compressed or stored) as RTF; false when
// damaged. The RTF never exceeds limit bytes.
bool DecompressRtf(const std::string& compressed, size_t limit, std::string* rtf);
// A message's fields, text and attachment lines from its streams.
bool ReadMessage(GsfInfile* infile, bool wantText, const Budget& budget, RawDocument* out);

// The whole of the stream named name in infile, at most kMaxDocumentBytes.
bool ReadStream(GsfInfile* infile, const char* name, std::string* bytes);

// UTF-16LE code units to UTF-8 (unpaired surrogates become U+FFFD).
void AppendUtf16(std::u16string_view units, std::string* utf8);
// One Windows-1252 byte as UTF-16 ('?' for the five unassigned).
char16_t FromCp1252(unsigned char byte);
// Appends one UTF-16 code unit as UTF-8, pairing surrogates across calls
// through pending (0 between characters).
void AppendUnit(char16_t unit, char16_t* pending, std::string* utf8);

// Bytes in a Windows or Mac code page (as a property set or a BIFF5
// workbook names it) to UTF-16; 1252 when the code page is unknown.
std::u16string WidenCodePage(const char* bytes, size_t size, int codePage);

}  // namespace kvr::documents::internal
