// Any bytes as a workbook stream: the BIFF5 and BIFF8 record reader.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  const kvr::documents::internal::Budget budget;
  std::string text;
  kvr::fuzz::CheckStreamText(kvr::documents::internal::ExcelText(stream, budget, &text), text);
  return 0;
}
