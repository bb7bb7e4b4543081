// Any bytes as a "PowerPoint Document" stream: the record tree's text atoms.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckStream(kvr::documents::internal::PowerPointText, data, size);
  return 0;
}
