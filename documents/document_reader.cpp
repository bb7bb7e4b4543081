#include "documents/document_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "documents/readers.h"
#include "platform/text_codec.h"

namespace kvr::documents {

namespace internal {

namespace {
// A hostile file gets no more time than this.
constexpr std::chrono::milliseconds kTimeBudget{1000};
}  // namespace

Budget::Budget() : deadline_(std::chrono::steady_clock::now() + kTimeBudget) {}

bool Budget::Append(std::string& text, const char* data, size_t size) const {
  if (text.size() >= kMaxTextBytes) return false;
  text.append(data, std::min(size, kMaxTextBytes - text.size()));
  return text.size() < kMaxTextBytes;
}

}  // namespace internal

namespace {

using internal::RawDocument;

constexpr size_t kPdfHeaderReach = 1024;  // a PDF's header may follow some junk

bool StartsWith(const unsigned char* data, size_t size, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size >= n && std::memcmp(data, prefix, n) == 0;
}

bool IsPdf(const unsigned char* data, size_t size) {
  return memmem(data, std::min(size, kPdfHeaderReach), "%PDF-", 5) != nullptr;
}
bool IsZip(const unsigned char* data, size_t size) { return StartsWith(data, size, "PK\x03\x04"); }
bool IsRtf(const unsigned char* data, size_t size) { return StartsWith(data, size, "{\\rtf"); }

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

const char* KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Pdf: return "pdf";
    case DocumentKind::Docx: return "docx";
    case DocumentKind::Odt: return "odt";
    case DocumentKind::Rtf: return "rtf";
    case DocumentKind::Mail: return "mail";
    case DocumentKind::None: break;
  }
  return "";
}

bool MayBeDocument(const unsigned char* start, size_t size) {
  size = std::min(size, kRecognitionBytes);
  return IsPdf(start, size) || IsZip(start, size) || IsRtf(start, size) ||
         internal::LooksLikeMimeMail(start, size, true);
}

bool ReadDocument(const unsigned char* data, size_t size, bool wantText, Document* out) {
  if (data == nullptr || size == 0 || size > kMaxDocumentBytes) return false;
  const internal::Budget budget;
  RawDocument raw;
  DocumentKind kind = DocumentKind::None;
  if (IsPdf(data, size)) {
    if (internal::ReadPdf(data, size, wantText, budget, &raw)) kind = DocumentKind::Pdf;
  } else if (IsZip(data, size)) {
    switch (internal::ReadZipDocument(data, size, wantText, budget, &raw)) {
      case internal::ZipKind::Docx: kind = DocumentKind::Docx; break;
      case internal::ZipKind::Odt: kind = DocumentKind::Odt; break;
      case internal::ZipKind::None: break;
    }
  } else if (IsRtf(data, size)) {
    if (internal::ReadRtf(data, size, wantText, budget, &raw)) kind = DocumentKind::Rtf;
  } else if (internal::LooksLikeMimeMail(data, std::min(size, internal::kMailHeaderReach))) {
    if (internal::ReadMail(data, size, wantText, budget, &raw)) kind = DocumentKind::Mail;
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

bool ReadDocumentAt(FILE* stream, long offset, size_t size, bool wantText, Document* out) {
  if (size == 0 || size > kMaxDocumentBytes || std::fseek(stream, offset, SEEK_SET) != 0) return false;
  std::vector<unsigned char> bytes(size);
  if (std::fread(bytes.data(), 1, size, stream) != size) return false;
  return ReadDocument(bytes.data(), bytes.size(), wantText, out);
}

}  // namespace kvr::documents
