#include "documents/document_kinds.h"

namespace kvr::documents {

namespace {

struct KindFacts {
  DocumentKind kind;
  const char* extension;
  const char* mimeType;  // as shared-mime-info names it
};

constexpr KindFacts kKinds[] = {
    {DocumentKind::Pdf, "pdf", "application/pdf"},
    {DocumentKind::Docx, "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {DocumentKind::Odt, "odt", "application/vnd.oasis.opendocument.text"},
    {DocumentKind::Rtf, "rtf", "application/rtf"},
    {DocumentKind::Mail, "eml", "message/rfc822"},
    {DocumentKind::Doc, "doc", "application/msword"},
    {DocumentKind::Xls, "xls", "application/vnd.ms-excel"},
    {DocumentKind::Ppt, "ppt", "application/vnd.ms-powerpoint"},
    {DocumentKind::Msg, "msg", "application/vnd.ms-outlook"},  // as IANA registers it
    {DocumentKind::WordPerfect, "wpd", "application/vnd.wordperfect"},
    {DocumentKind::Write, "wri", "application/x-mswrite"},
    {DocumentKind::ClarisWorks, "cwk", "application/x-appleworks-document"},
    {DocumentKind::AbiWord, "abw", "application/x-abiword"},
    // Works and StarOffice files may be a text or a spreadsheet, and the Mac
    // and DOS word processors' go by no one extension: their names stay as stored.
};

const KindFacts* Facts(DocumentKind kind) {
  for (const KindFacts& facts : kKinds)
    if (facts.kind == kind) return &facts;
  return nullptr;
}

}  // namespace

const char* KindExtension(DocumentKind kind) {
  const KindFacts* facts = Facts(kind);
  return facts != nullptr ? facts->extension : nullptr;
}

const char* KindMimeType(DocumentKind kind) {
  const KindFacts* facts = Facts(kind);
  return facts != nullptr ? facts->mimeType : nullptr;
}

}  // namespace kvr::documents
