// Any bytes as a compound file: libgsf's container and property sets, then
// the Word, Excel, PowerPoint or Outlook message reader its streams name.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckDocumentStartingWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", data, size);
  return 0;
}
