// Any bytes after WordPerfect's header: libwpd through librevenge's text
// generator, and the Document Liberation readers tried after it.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckDocumentStartingWith("\xFFWPC", data, size);
  return 0;
}
