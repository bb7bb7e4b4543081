// What every reader of today's documents must keep on any input: it ends
// (libFuzzer's timeout and memory limit watch that), and what it gives is
// index-ready: fields of one line without control characters, a text within
// its bound, and a date that a folder can store.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/document_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace kvr::fuzz {

inline void CheckFieldText(const std::string& field) {
  for (const char c : field) FUZZ_REQUIRE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  FUZZ_REQUIRE(field.empty() || (field.front() != ' ' && field.back() != ' '));
}

// Reads the input as a document, with and without its text.
inline void CheckDocument(const uint8_t* data, size_t size) {
  kvr::documents::Document withText, fieldsOnly;
  const bool read = kvr::documents::ReadDocument(data, size, true, &withText);
  const bool readFields = kvr::documents::ReadDocument(data, size, false, &fieldsOnly);
  if (read) {
    FUZZ_REQUIRE(withText.kind != kvr::documents::DocumentKind::None);
    CheckFieldText(withText.to);
    CheckFieldText(withText.from);
    CheckFieldText(withText.subject);
    FUZZ_REQUIRE(withText.text.size() <= kvr::documents::kMaxTextBytes);
    FUZZ_REQUIRE(!withText.dated || (withText.year >= 0 && withText.year < 256 && withText.month >= 1 &&
                                      withText.month <= 12 && withText.day >= 1 && withText.day <= 31));
  }
  if (readFields) {
    FUZZ_REQUIRE(fieldsOnly.text.empty());
    CheckFieldText(fieldsOnly.to);
  }
}

// The same with the format's own start put in front when the input lacks it,
// so that mutations stay with one reader.
inline void CheckDocumentStartingWith(const std::string& start, const uint8_t* data, size_t size) {
  if (size >= start.size() && std::equal(start.begin(), start.end(), data)) {
    CheckDocument(data, size);
    return;
  }
  const std::string bytes = start + std::string(reinterpret_cast<const char*>(data), size);
  CheckDocument(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace kvr::fuzz
