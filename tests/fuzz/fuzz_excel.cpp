// Any bytes as a workbook stream: the BIFF5 and BIFF8 record reader.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::CheckStream(kvr::documents::internal::ExcelText, data, size);
  return 0;
}
