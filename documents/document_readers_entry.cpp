// The readers' module's entry points; the module exports these and nothing else.
#include "documents/document_readers_entry.h"

#include "documents/readers.h"

extern "C" {

__attribute__((visibility("default"))) unsigned kvr_document_readers_interface() {
  return kvr::documents::internal::kReadersInterface;
}

__attribute__((visibility("default"))) bool kvr_read_document(const unsigned char* data, size_t size, bool wantText,
                                                               kvr::documents::Document* out) {
  return out != nullptr && kvr::documents::internal::ReadWithReaders(data, size, wantText, out);
}

__attribute__((visibility("default"))) void kvr_set_ocr_languages(const char* languages) {
  kvr::documents::internal::SetOcrLanguages(languages != nullptr ? languages : "");
}
}
