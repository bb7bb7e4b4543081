// Any bytes as a text cache entry (a damaged one, or one planted in the
// cache): read without a fault, and believed only when whole. Any bytes as a
// text, too: kept and read back as they were, and no changed byte of its
// entry is believed with another text.
#include <cstring>
#include <string>

#include "retrieve/document_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  bool hasText = false;
  // In a block of exactly its size, so that a read past its end is caught.
  std::string exact(reinterpret_cast<const char*>(data), size);
  if (kvr::retrieve::ParseTextCacheEntry(reinterpret_cast<const unsigned char*>(exact.data()), exact.size(), &text,
                                         &hasText)) {
    // Whole, so it ends with its text, as the same text is kept.
    FUZZ_REQUIRE(exact.size() >= text.size() && exact.compare(exact.size() - text.size(), text.size(), text) == 0);
    const std::string again = kvr::retrieve::EncodeTextCacheEntry(text, hasText);
    FUZZ_REQUIRE(again.size() == exact.size());
  }

  const std::string kept(reinterpret_cast<const char*>(data), size);
  std::string entry = kvr::retrieve::EncodeTextCacheEntry(kept, true);
  FUZZ_REQUIRE(kvr::retrieve::ParseTextCacheEntry(reinterpret_cast<const unsigned char*>(entry.data()), entry.size(),
                                                  &text, &hasText) &&
               text == kept && hasText);
  if (!kept.empty()) {
    // One byte of the text changed: the entry's check sum no longer holds.
    const size_t at = entry.size() - 1 - (data[0] % kept.size());
    entry[at] = static_cast<char>(entry[at] ^ 0x01);
    FUZZ_REQUIRE(!kvr::retrieve::ParseTextCacheEntry(reinterpret_cast<const unsigned char*>(entry.data()),
                                                     entry.size(), &text, &hasText));
  }
  return 0;
}
