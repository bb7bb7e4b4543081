// Any bytes after a PDF header: poppler through the PDF reader.
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The format's own start, so that mutations stay with this reader.
  static const std::string start = "%PDF-1.4\n";
  if (size >= start.size() && std::memcmp(data, start.data(), start.size()) == 0) {
    kvr::fuzz::CheckDocument(data, size);
  } else {
    std::string bytes = start + std::string(reinterpret_cast<const char*>(data), size);
    kvr::fuzz::CheckDocument(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return 0;
}
