// Any bytes as a "PowerPoint Document" stream: the record tree's text atoms.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  const kvr::documents::internal::Budget budget;
  std::string text;
  kvr::fuzz::CheckStreamText(kvr::documents::internal::PowerPointText(stream, budget, &text), text);
  return 0;
}
