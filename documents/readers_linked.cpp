// The readers linked into the program (the fuzz build, whose coverage a
// module loaded at run time would hide).
#include "documents/document_readers_entry.h"

namespace kvr::documents::internal {

ReadEntry Readers() {
  static const bool languagesSet = (kvr_set_ocr_languages(OcrLanguagesSetting().c_str()), true);
  (void)languagesSet;
  return &kvr_read_document;
}

}  // namespace kvr::documents::internal
