// Any bytes as a message's compressed RTF body: the decompression stays
// within the limit it is given, whatever the sizes and references claim, and
// the RTF it gives is read as a message's body is.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t limit = static_cast<size_t>(data[0]) * 64;
  const std::string compressed(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string rtf;
  if (kvr::documents::internal::DecompressRtf(compressed, limit, &rtf)) {
    FUZZ_REQUIRE(rtf.size() <= limit);
    const kvr::documents::internal::Budget budget;
    kvr::documents::internal::RawDocument raw;
    kvr::documents::internal::ReadRtf(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size(), true, budget,
                                      &raw);
  }
  return 0;
}
