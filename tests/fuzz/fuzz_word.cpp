// A Word document's two streams, the first four bytes giving the length of
// the WordDocument stream and the table stream following it: the piece table
// reader of Word 6 to 2003.
#include "tests/fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t split = std::min<size_t>(size - 4, data[0] | data[1] << 8 | data[2] << 16 | (data[3] & 0x7F) << 24);
  const std::string word(reinterpret_cast<const char*>(data) + 4, split);
  const std::string table(reinterpret_cast<const char*>(data) + 4 + split, size - 4 - split);
  kvr::documents::internal::WordTableStreamName(word);
  const kvr::documents::internal::Budget budget;
  std::string text;
  kvr::fuzz::CheckStreamText(kvr::documents::internal::WordText(word, table, budget, &text), text);
  return 0;
}
