// Any bytes as a saved mail: the MIME recognition and GMime through the mail reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mail has no signature of its own: the recognition is fuzzed too.
  kvr::fuzz::CheckDocument(data, size);
  // What is read as a mail is one by its first bytes as well: Find searches
  // such a mail's stored bytes beside its text.
  kvr::documents::Document read;
  if (kvr::documents::ReadDocument(data, size, false, &read) && read.kind == kvr::documents::DocumentKind::Mail) {
    FUZZ_REQUIRE(kvr::documents::MayBeMimeMail(data, size));
  }
  return 0;
}
