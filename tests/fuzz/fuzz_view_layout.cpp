// Any bytes as a stored document, shown by View at any line capacity, as a
// text and as a word-processor document: the layout ends, and every line it
// gives is a terminated text within the room a line is built in.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <string>

#include "platform/unicode_text.h"
#include "retrieve/view_layout.h"
#include "store/document_list.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TextLayout layout;
  layout.capacity = 1 + data[0] % 120;
  layout.clientWidth = layout.capacity;
  std::string file = "\x1A" + std::string(reinterpret_cast<const char*>(data + 1), size - 1) + "\x1A";
  for (const char* name : {"NOTE    TXT ", "LETTER  DOC "}) {
    for (const uint16_t flags : {uint16_t{0}, uint16_t{2}}) {
      FILE* stream = fmemopen(file.data(), file.size(), "rb");
      FUZZ_REQUIRE(stream != nullptr);
      DocumentRecord record{};
      record.documentId = 1;
      record.bodyOffset = 1;
      record.size = static_cast<LONG>(size - 1) + (data[0] & 0x80 ? 7 : 0);  // sometimes longer than the file
      record.flags = flags;
      std::memcpy(record.storedName, name, sizeof record.storedName);
      size_t lines = 0;
      LayOutDocument(stream, record, layout, [&](const char* line) {
        FUZZ_REQUIRE(line != nullptr);
        FUZZ_REQUIRE(std::strlen(line) <= static_cast<size_t>(kMaxLineCapacity));
        ++lines;
      });
      // No line is made from nothing: at most one per byte, and the fixed line.
      FUZZ_REQUIRE(lines <= size + 1);
      // A Unicode text's lines hold at most the capacity in characters, each whole.
      LayOutDocumentLines(stream, record, layout, [&](const char* line, bool unicode) {
        FUZZ_REQUIRE(line != nullptr);
        if (!unicode) return;
        const std::string_view text(line);
        FUZZ_REQUIRE(kvr::text::CountCharacters(text) <= static_cast<size_t>(layout.capacity));
        FUZZ_REQUIRE(text.empty() || kvr::text::IsUtf8Text(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ||
                     std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
      });
      std::fclose(stream);
    }
  }
  return 0;
}
