// The readers behind ReadDocument, one per format. Each fills a RawDocument
// in UTF-8; ReadWithReaders converts and tidies it. They live in the readers'
// module (see document_readers_entry.h) but for the recognition by content.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "documents/document_reader.h"

namespace kvr::documents::internal {

// The formats by their first bytes (recognition.cpp).
bool IsPdf(const unsigned char* data, size_t size);
bool IsZip(const unsigned char* data, size_t size);
bool IsRtf(const unsigned char* data, size_t size);
// PNG, JPEG or TIFF.
bool IsImage(const unsigned char* data, size_t size);
bool IsTiff(const unsigned char* data, size_t size);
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

// Told, from any of the reading threads, of the pages a read takes by OCR:
// pages of them in all, read of them done. Null: nobody asks.
using PagesRead = void (*)(int pages, int read);

// ReadDocument with the readers at hand: which reader the content asks for,
// and its fields and text converted and tidied. Within the budget given, else
// the default one (a second).
bool ReadWithReaders(const unsigned char* data, size_t size, bool wantText, Document* out);
// readScans: the pages of a PDF that have no text of its own are read by OCR
// (only within the scan limits, which the program gives such a read).
bool ReadWithReaders(const unsigned char* data, size_t size, bool wantText, const Budget& budget, bool readScans,
                     PagesRead pagesRead, Document* out);

// What one read of one document may take, chosen in the program before a
// reader starts: the readers' own cooperative budget, the CPU time and the
// wall-clock time of the confined reader (it is killed past either), and how
// much memory it may take beyond what it starts with.
struct ReadLimits {
  std::chrono::milliseconds budget{1000};
  std::chrono::seconds cpu{3};
  std::chrono::milliseconds wall{4000};
  size_t memory = 256u * 1024 * 1024;
  bool scannedPages = false;  // a PDF's pages without text are read by OCR
};
ReadLimits LimitsFor(const unsigned char* data, size_t size);
// The limits of reading scanned paper by OCR (an image, or a PDF whose pages
// have no text): pages take seconds each, on several threads, each with an
// engine of its own.
ReadLimits ScanLimits();
// The limits every read gets in place of LimitsFor's, for a test of what a
// reader stopped at one leaves; null to go back to LimitsFor's own.
void OverrideLimits(const ReadLimits* limits);

// Runs the readers over data in a confined child process within the limits
// of LimitsFor (confined_read.cpp); the fuzz build reads in-process instead.
// The page watch of this thread (WatchPages), called by ReadConfined while
// a read runs; null when there is none.
const PageProgress* WatchedPages();
ReadOutcome ReadConfined(const unsigned char* data, size_t size, bool wantText, const ReadLimits& limits,
                         Document* out);
// Sends every read from now on to the readers' hosts (a read alone, before
// any went to one, is forked by the program itself), and gives the first
// host's process id, started if it is not yet; -1 when it cannot serve, and
// the program forks its reads itself.
pid_t ReaderHostForTests();

struct RawDocument {
  std::string title, author, subject, to;  // to: a mail's To only
  bool dated = false;
  int year = 0, month = 0, day = 0;  // calendar year, 1 to 12, 1 to 31
  std::string text;                  // UTF-8, a line feed after each line
  // A PDF's pages that gave no text (from 0), and where in text each one's
  // text belongs: scanned pages, which OCR may read.
  std::vector<std::pair<int, size_t>> pagesWithoutText;
};

// The time one document may take, and the text it may give.
class Budget {
 public:
  Budget();
  explicit Budget(std::chrono::milliseconds time);
  bool Expired() const { return spent_.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() > deadline_; }
  // The time left; zero once expired.
  std::chrono::milliseconds Left() const;
  // Counts the budget as spent from now on: a part of the work ran out of
  // time of its own (an OCR page at its deadline), and the whole read with it.
  void Spend() const { spent_.store(true, std::memory_order_relaxed); }
  // Appends to text unless it is full; false once it is (or time is up).
  bool Append(std::string& text, const char* data, size_t size) const;
  bool Append(std::string& text, const std::string& more) const { return Append(text, more.data(), more.size()); }

 private:
  std::chrono::steady_clock::time_point deadline_;
  mutable std::atomic<bool> spent_{false};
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

// Scanned paper, read by OCR (ocr_reader.cpp): the pages of an image, or
// those of a PDF without text of their own (out->pagesWithoutText, as
// ReadPdf found them), rendered at 300 dpi; a PDF's go into its text where
// each page stands. A page over 100 megapixels is left unread, and so are the
// pages past the 500th; each page has a minute, and none more than the budget
// has left. A page that runs out of its time fails the read and spends the
// budget. Without wantText an image is only checked to be one.
bool ReadImage(const unsigned char* data, size_t size, bool wantText, const Budget& budget, PagesRead pagesRead,
               RawDocument* out);
bool ReadScannedPdf(const unsigned char* data, size_t size, const Budget& budget, PagesRead pagesRead,
                    RawDocument* out);
// The languages OCR reads, as Tesseract names them joined by '+' ("eng+deu");
// empty: English and the locale's language. Those not installed are left out.
void SetOcrLanguages(const std::string& languages);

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
