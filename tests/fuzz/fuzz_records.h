// What every record reader of the archive's formats must keep on any stream:
// it ends, and the text it gives is within its bound, UTF-8, and a line feed
// ends its every line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/ole2.h"
#include "tests/fuzz/fuzz_support.h"

namespace kvr::fuzz {

inline bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

inline void CheckStreamText(kvr::documents::internal::StreamText read, const std::string& text) {
  using kvr::documents::internal::StreamText;
  FUZZ_REQUIRE(text.size() <= kvr::documents::kMaxTextBytes);
  if (read != StreamText::Read) FUZZ_REQUIRE(text.empty());
  FUZZ_REQUIRE(text.size() == kvr::documents::kMaxTextBytes || ValidUtf8(text));
  FUZZ_REQUIRE(text.empty() || text.back() == '\n' || text.size() == kvr::documents::kMaxTextBytes);
}

// Reads the input as one stream with read (ExcelText, PowerPointText...).
template <typename Read>
void CheckStream(Read read, const uint8_t* data, size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  const kvr::documents::internal::Budget budget;
  std::string text;
  CheckStreamText(read(stream, budget, &text), text);
}

}  // namespace kvr::fuzz
