// Any bytes after a PDF header: poppler through the PDF reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckDocumentStartingWith("%PDF-1.4\n", data, size);
  return 0;
}
