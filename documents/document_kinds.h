// What the desktop calls each format a reader recognises: the file name
// extension a document of it goes by and its MIME type. One row per kind, so
// that a new reader adds its format in one place.
#pragma once

#include "documents/document_reader.h"

namespace kvr::documents {

// "docx", "pdf", "eml"...: without the dot; nullptr for None.
const char* KindExtension(DocumentKind kind);
// "application/pdf", "message/rfc822"...; nullptr for None.
const char* KindMimeType(DocumentKind kind);

}  // namespace kvr::documents
