// Any bytes after an RTF header: the RTF reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckDocumentStartingWith("{\\rtf1", data, size);
  return 0;
}
