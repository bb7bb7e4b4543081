// The readers' module's entry points; the module exports these and nothing else.
#include "documents/document_readers_entry.h"

#include "documents/readers.h"

extern "C" {

__attribute__((visibility("default"))) unsigned kvr_document_readers_interface() {
  return kvr::documents::internal::kReadersInterface;
}

__attribute__((visibility("default"))) int kvr_read_document(const unsigned char* data, size_t size, bool wantText,
                                                              long budgetMs, kvr::documents::Document* out) {
  using namespace kvr::documents::internal;
  if (out == nullptr) return 0;
  const Budget budget{std::chrono::milliseconds(budgetMs)};
  const bool read = ReadWithReaders(data, size, wantText, budget, out);
  return (read ? kEntryRead : 0) | (budget.Expired() ? kEntryOutOfTime : 0);
}
}
