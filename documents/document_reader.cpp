#include "documents/document_reader.h"

#include <algorithm>
#include <vector>

#include "documents/document_readers_entry.h"
#include "documents/readers.h"

namespace kvr::documents {

const char* KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Pdf: return "pdf";
    case DocumentKind::Docx: return "docx";
    case DocumentKind::Odt: return "odt";
    case DocumentKind::Rtf: return "rtf";
    case DocumentKind::Mail: return "mail";
    case DocumentKind::Doc: return "doc";
    case DocumentKind::Xls: return "xls";
    case DocumentKind::Ppt: return "ppt";
    case DocumentKind::Msg: return "msg";
    case DocumentKind::WordPerfect: return "wordperfect";
    case DocumentKind::Works: return "works";
    case DocumentKind::Write: return "write";
    case DocumentKind::Dos: return "dos";
    case DocumentKind::MacWrite: return "macwrite";
    case DocumentKind::MacWord: return "macword";
    case DocumentKind::ClarisWorks: return "clarisworks";
    case DocumentKind::Mac: return "mac";
    case DocumentKind::StarOffice: return "staroffice";
    case DocumentKind::AbiWord: return "abiword";
    case DocumentKind::None: break;
  }
  return "";
}

bool MayBeDocument(const unsigned char* start, size_t size) {
  size = std::min(size, kRecognitionBytes);
  return internal::IsPdf(start, size) || internal::IsZip(start, size) || internal::IsRtf(start, size) ||
         internal::LooksLikeMimeMail(start, size, true) || internal::IsOle2(start, size) ||
         internal::MayBeRevengeDocument(start, size);
}

bool ReadDocument(const unsigned char* data, size_t size, bool wantText, Document* out) {
  if (data == nullptr || size == 0 || size > kMaxDocumentBytes) return false;
  // The readers are loaded only now, and only for content one of them takes.
  if (!internal::IsPdf(data, size) && !internal::IsZip(data, size) && !internal::IsRtf(data, size) &&
      !internal::LooksLikeMimeMail(data, std::min(size, internal::kMailHeaderReach)) && !internal::IsOle2(data, size) &&
      !internal::MayBeRevengeDocument(data, std::min(size, kRecognitionBytes))) {
    return false;
  }
  const internal::ReadEntry read = internal::Readers();
  return read != nullptr && read(data, size, wantText, out);
}

bool ReadDocumentAt(FILE* stream, long offset, size_t size, bool wantText, Document* out) {
  if (size == 0 || size > kMaxDocumentBytes || std::fseek(stream, offset, SEEK_SET) != 0) return false;
  std::vector<unsigned char> bytes(size);
  if (std::fread(bytes.data(), 1, size, stream) != size) return false;
  return ReadDocument(bytes.data(), bytes.size(), wantText, out);
}

bool MayBeMimeMail(const unsigned char* start, size_t size) {
  size = std::min(size, kRecognitionBytes);
  return !internal::IsPdf(start, size) && !internal::IsZip(start, size) && !internal::IsRtf(start, size) &&
         internal::LooksLikeMimeMail(start, size, true);
}

}  // namespace kvr::documents
