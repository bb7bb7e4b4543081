// Any bytes as a saved mail: the MIME recognition and GMime through the mail reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mail has no signature of its own: the recognition is fuzzed too.
  kvr::fuzz::CheckDocument(data, size);
  return 0;
}
