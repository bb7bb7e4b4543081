// Any bytes as a stored text and a pattern: the block scan of Find, for any
// block size, finds exactly what testing each run on its own finds.
#include <cstring>
#include <string>

#include "retrieve/search_scan.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/retrieve/run_by_run.h"

using kvr::retrieve::rules::RunByRun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: block size and case; byte 1: pattern length; then the pattern and the text.
  if (size < 3) return 0;
  const size_t blockSize = 1 + data[0] % 300;
  const bool matchCase = (data[0] & 0x80) != 0;
  const size_t patternLength = std::min<size_t>(1 + data[1] % (kvr::retrieve::kPatternRoom - 1), size - 2);
  std::string pattern(reinterpret_cast<const char*>(data + 2), patternLength);
  pattern.resize(std::strlen(pattern.c_str()));  // typed text ends at a NUL
  if (pattern.empty()) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2 + patternLength), size - 2 - patternLength);

  // The text between other bytes, as a body sits in a folder file.
  std::string file = "\x1A" "before" + text + "\x1A" "after";
  FILE* stream = fmemopen(file.data(), file.size(), "rb");
  FUZZ_REQUIRE(stream != nullptr);
  const kvr::retrieve::SearchPattern made = kvr::retrieve::MakePattern(pattern.c_str(), matchCase);
  const bool expected = RunByRun(text, pattern, matchCase);
  kvr::retrieve::TextScan small(blockSize);
  FUZZ_REQUIRE(small.Contains(stream, 7, static_cast<long>(text.size()), made) == expected);
  kvr::retrieve::TextScan large;
  FUZZ_REQUIRE(large.Contains(stream, 7, static_cast<long>(text.size()), made) == expected);
  std::fclose(stream);
  return 0;
}
