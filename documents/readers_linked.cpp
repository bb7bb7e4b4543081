// The readers linked into the program (the fuzz build, whose coverage a
// module loaded at run time would hide).
#include "documents/document_readers_entry.h"

namespace kvr::documents::internal {

ReadEntry Readers() { return &kvr_read_document; }

}  // namespace kvr::documents::internal
