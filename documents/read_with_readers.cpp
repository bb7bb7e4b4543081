// The dispatch to the readers and what is made of their UTF-8: the readers'
// module's side of ReadDocument.
#include <algorithm>
#include <cstring>

#include "documents/readers.h"
#include "platform/text_codec.h"

namespace kvr::documents::internal {

namespace {
// A hostile file gets no more time than this.
constexpr std::chrono::milliseconds kTimeBudget{1000};

// A field as the index shows it: one line, runs of blanks and control
// characters as one blank, none at either end; then Windows-1252.
std::string TidyField(const std::string& utf8) {
  std::string line;
  bool blank = false;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return kvr::text::Utf8ToAnsi(line);
}
}  // namespace

Budget::Budget() : Budget(kTimeBudget) {}
Budget::Budget(std::chrono::milliseconds time) : deadline_(std::chrono::steady_clock::now() + time) {}

bool Budget::Append(std::string& text, const char* data, size_t size) const {
  if (text.size() >= kMaxTextBytes) return false;
  text.append(data, std::min(size, kMaxTextBytes - text.size()));
  return text.size() < kMaxTextBytes;
}

bool ReadWithReaders(const unsigned char* data, size_t size, bool wantText, Document* out) {
  if (data == nullptr || size == 0 || size > kMaxDocumentBytes) return false;
  const Budget budget;
  RawDocument raw;
  DocumentKind kind = DocumentKind::None;
  if (IsPdf(data, size)) {
    if (ReadPdf(data, size, wantText, budget, &raw)) kind = DocumentKind::Pdf;
    // A PDF of scanned pages has no text of its own: its pages are read by OCR.
    if (kind == DocumentKind::Pdf && wantText && raw.text.empty()) ReadScannedPdf(data, size, &raw);
  } else if (IsImage(data, size)) {
    if (ReadImage(data, size, wantText, &raw)) kind = DocumentKind::Image;
  } else if (IsZip(data, size)) {
    switch (ReadZipDocument(data, size, wantText, budget, &raw)) {
      case ZipKind::Docx: kind = DocumentKind::Docx; break;
      case ZipKind::Odt: kind = DocumentKind::Odt; break;
      case ZipKind::None: break;
    }
  } else if (IsRtf(data, size)) {
    if (ReadRtf(data, size, wantText, budget, &raw)) kind = DocumentKind::Rtf;
  } else if (LooksLikeMimeMail(data, std::min(size, kMailHeaderReach))) {
    if (ReadMail(data, size, wantText, budget, &raw)) kind = DocumentKind::Mail;
  }
  if (kind == DocumentKind::None) return false;

  Document document;
  document.kind = kind;
  // A mail is addressed; a document has a title and an author. Both fill the
  // index's To and From in the same places as a Word document's summary.
  document.to = TidyField(kind == DocumentKind::Mail ? raw.to : raw.title);
  document.from = TidyField(raw.author);
  document.subject = TidyField(raw.subject);
  if (raw.dated && raw.year >= 1900 && raw.year < 1900 + 256) {
    document.dated = true;
    document.year = static_cast<short>(raw.year - 1900);
    document.month = static_cast<short>(raw.month);
    document.day = static_cast<short>(raw.day);
  }
  document.text = kvr::text::Utf8ToAnsi(raw.text);
  *out = std::move(document);
  return true;
}

}  // namespace kvr::documents::internal
