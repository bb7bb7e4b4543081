// Any bytes as a source document, named as a Word document and as a text
// file: the field extraction neither crashes nor runs past its fields, and
// the block-reading header scan finds exactly what the line-by-line reading
// finds, leaving the stream in the same place, for any block size.
#include <cstring>

#include "intake/field_extraction.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool LineByLineScan(FILE* stream, const char* keyword, char* field, int width) {
  char line[kLineRoom];
  while (!std::feof(stream)) {
    if (ReadTextLine(stream, line, kLineRoom) == 1 && StartsWithKeyword(line, keyword) == 1) {
      CopyFieldValue(line, field, width);
      return true;
    }
  }
  return false;
}

void RequireFieldsEnded(const char* to, const char* from, const char* subject) {
  FUZZ_REQUIRE(std::memchr(to, 0, kToRoom) != nullptr);
  FUZZ_REQUIRE(std::memchr(from, 0, kFromRoom) != nullptr);
  FUZZ_REQUIRE(std::memchr(subject, 0, kSubjectRoom) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen wants a buffer of at least one byte.
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back(0);
  const size_t length = size;

  for (const char* name : {"C:\\MAIL\\LETTER.DOC", "C:\\MAIL\\LETTER.TXT"}) {
    FILE* stream = fmemopen(bytes.data(), length == 0 ? 1 : length, "rb");
    FUZZ_REQUIRE(stream != nullptr);
    if (length == 0) std::fgetc(stream);  // an empty file: stand at its end
    char to[kToRoom] = {};
    char from[kFromRoom] = {};
    char subject[kSubjectRoom] = {};
    ExtractFields(stream, name, to, from, subject);
    RequireFieldsEnded(to, from, subject);
    std::fclose(stream);
  }

  if (length == 0) return 0;
  const std::size_t blockSize = 1 + data[0] % 97;
  for (const char* keyword : {"To:", "From:", "Subject:", "Subj:"}) {
    FILE* slow = fmemopen(bytes.data(), length, "rb");
    FILE* fast = fmemopen(bytes.data(), length, "rb");
    FUZZ_REQUIRE(slow != nullptr && fast != nullptr);
    char slowField[kSubjectRoom] = {};
    char fastField[kSubjectRoom] = {};
    const bool slowFound = LineByLineScan(slow, keyword, slowField, kSubjectWidth);
    const bool fastFound = FindFirstHeaderLine(fast, keyword, fastField, kSubjectWidth, blockSize);
    FUZZ_REQUIRE(slowFound == fastFound);
    FUZZ_REQUIRE(std::memcmp(slowField, fastField, sizeof slowField) == 0);
    FUZZ_REQUIRE(std::ftell(slow) == std::ftell(fast));
    std::fclose(slow);
    std::fclose(fast);
  }
  return 0;
}
