// Any bytes as a stored text and a pattern: the block scan of Find, for any
// block size, finds exactly what testing each run on its own finds.
#include <cstring>
#include <string>

#include "retrieve/search_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One byte at a time: runs of at most 255 printable characters, a line feed
// ends one, other bytes are skipped, a full run hands its last character on.
bool RunByRun(const std::string& text, const std::string& pattern, bool matchCase) {
  const std::string wanted = matchCase ? pattern : Folded(pattern);
  std::string run;
  auto holds = [&] { return (matchCase ? run : Folded(run)).find(wanted) != std::string::npos; };
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x0A) {
      if (holds()) return true;
      run.clear();
    } else if (b >= 0x20 && b <= 0x7E) {
      run.push_back(c);
      if (run.size() == 255) {
        if (holds()) return true;
        run.assign(1, c);
      }
    }
  }
  return holds();
}

}  // namespace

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
