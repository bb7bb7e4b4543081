// Any bytes as a zip archive: libzip and libxml2 through the .docx and .odt reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckDocumentStartingWith("PK\x03\x04", data, size);
  return 0;
}
