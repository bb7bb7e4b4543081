// The readers behind ReadDocument, one per format. Each fills a RawDocument
// in UTF-8; ReadWithReaders converts and tidies it. They live in the readers'
// module (see document_readers_entry.h) but for the recognition by content.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/document_reader.h"

namespace kvr::documents::internal {

// The formats by their first bytes (recognition.cpp).
bool IsPdf(const unsigned char* data, size_t size);
bool IsZip(const unsigned char* data, size_t size);
bool IsRtf(const unsigned char* data, size_t size);
// A compound (OLE2) file: Word, Excel, PowerPoint, an Outlook message, Works...
bool IsOle2(const unsigned char* data, size_t size);
// Content one of the Document Liberation readers may take (they decide):
// WordPerfect's own header, an AbiWord document, or binary content that is
// no other format here and no Word 1.x/2.0 document (whose own rule holds).
// The libraries' tests need the libraries; this one is for loading them.
bool MayBeRevengeDocument(const unsigned char* data, size_t size);

// Whether one of the readers takes this content: the one test of recognition,
// which decides both MayBeDocument (maybe: data is only a document's start)
// and whether ReadDocument starts a reader at all. A new reader adds its test here.
bool AnyReaderTakes(const unsigned char* data, size_t size, bool maybe = false);

class Budget;

// ReadDocument with the readers at hand: which reader the content asks for,
// and its fields and text converted and tidied. Within the budget given, else
// the default one (a second).
bool ReadWithReaders(const unsigned char* data, size_t size, bool wantText, Document* out);
bool ReadWithReaders(const unsigned char* data, size_t size, bool wantText, const Budget& budget, Document* out);

// What one read of one document may take, chosen in the program before a
// reader starts: the readers' own cooperative budget, the CPU time and the
// wall-clock time of the confined reader (it is killed past either), and how
// much memory it may take beyond what it starts with.
struct ReadLimits {
  std::chrono::milliseconds budget{1000};
  std::chrono::seconds cpu{3};
  std::chrono::milliseconds wall{4000};
  size_t memory = 256u * 1024 * 1024;
};
ReadLimits LimitsFor(const unsigned char* data, size_t size);
// The limits every read gets in place of LimitsFor's, for a test of what a
// reader stopped at one leaves; null to go back to LimitsFor's own.
void OverrideLimits(const ReadLimits* limits);

// Runs the readers over data in a confined child process within the limits
// of LimitsFor (confined_read.cpp); the fuzz build reads in-process instead.
ReadOutcome ReadConfined(const unsigned char* data, size_t size, bool wantText, Document* out);

struct RawDocument {
  std::string title, author, subject, to;  // to: a mail's To only
  bool dated = false;
  int year = 0, month = 0, day = 0;  // calendar year, 1 to 12, 1 to 31
  std::string text;                  // UTF-8, a line feed after each line
};

// The time one document may take, and the text it may give.
class Budget {
 public:
  Budget();
  explicit Budget(std::chrono::milliseconds time);
  bool Expired() const { return std::chrono::steady_clock::now() > deadline_; }
  // Appends to text unless it is full; false once it is (or time is up).
  bool Append(std::string& text, const char* data, size_t size) const;
  bool Append(std::string& text, const std::string& more) const { return Append(text, more.data(), more.size()); }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

// Each reader fails once the budget is spent, but for the PDF reader, which
// then keeps the pages it has read.
bool ReadPdf(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out);
// A zip archive: .docx or .odt, as the archive's own entries say.
enum class ZipKind { None, Docx, Odt };
ZipKind ReadZipDocument(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                        RawDocument* out);
bool ReadMail(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out);
bool ReadRtf(const unsigned char* data, size_t size, bool wantText, const Budget& budget, RawDocument* out);
// The Document Liberation readers (revenge_reader.cpp), by the library that took it.
enum class RevengeKind { None, WordPerfect, Works, Write, Dos, MacWrite, MacWord, ClarisWorks, Mac, StarOffice, AbiWord };
RevengeKind ReadRevengeDocument(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                                RawDocument* out);

// Whether data starts with a MIME mail's header block (after blank lines and
// an mbox "From " line): header fields only, To, From or Subject among them,
// and a sign of MIME: a MIME-Version, Content-Type or
// Content-Transfer-Encoding field, or an encoded word in To, From or Subject.
// A mail of plain header lines (folded or not) is no MIME mail: the header
// line rules read it as text.
// maybe: data is only the start of the file, and a header block that runs
// past its end counts as a mail's, to be judged on more of the file.
bool LooksLikeMimeMail(const unsigned char* data, size_t size, bool maybe = false);
// Where a mail's header block starts: past the blank or white-space-only
// lines before it.
size_t MailStart(const unsigned char* data, size_t size);

// How much of a mail's start the judgement reads: its header block, which
// the servers a mail passed through may have made long.
inline constexpr size_t kMailHeaderReach = 256 * 1024;

// Appends a character as UTF-8; one that is none (a lone surrogate, past
// U+10FFFF) as U+FFFD.
void AppendCodePoint(std::string& out, int32_t codePoint);

// The text of the XMP packet's dc:title, dc:creator and dc:description (or
// dc:subject), for a PDF without a document information dictionary.
void ReadXmpFields(const std::string& xmp, const Budget& budget, RawDocument* out);

}  // namespace kvr::documents::internal
