// The one entry point of the readers' module, which the program loads when a
// document is first read (document_reader.cpp) so that a command reading
// none does not load the reader libraries. A stale module from another build
// is refused, not misread: it must give the same interface number.
#pragma once
#include <cstddef>

#include "documents/document_reader.h"

namespace kvr::documents::internal {
// Raised whenever the entry's parameters or Document change. sizeof(Document)
// is folded in as well, so a forgotten raise of a changed layout still shows.
inline constexpr unsigned kReadersInterface = (2u << 16) ^ static_cast<unsigned>(sizeof(Document));

using ReadEntry = bool (*)(const unsigned char* data, size_t size, bool wantText, Document* out);

// kvr_read_document: from the module, loaded on the first call (readers_module.cpp),
// or linked in (readers_linked.cpp, the fuzz build); null when the module
// cannot be loaded or is stale.
ReadEntry Readers();
}  // namespace kvr::documents::internal

extern "C" {
// kvr::documents::internal::kReadersInterface as the module was built.
unsigned kvr_document_readers_interface();
// ReadWithReaders.
bool kvr_read_document(const unsigned char* data, size_t size, bool wantText, kvr::documents::Document* out);
}

// The names dlsym looks up.
#define KVR_READERS_INTERFACE_SYMBOL "kvr_document_readers_interface"
#define KVR_READ_DOCUMENT_SYMBOL "kvr_read_document"
