// Any bytes as a scanned page: leptonica's and libtiff's decoders, the page
// bounds and Tesseract through the OCR reader. Inputs that are no image at
// all are given a PNG signature, so that mutations stay with this reader.
#include "tests/fuzz/fuzz_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kStarts[] = {"\x89PNG\r\n\x1A\n", "\xFF\xD8\xFF", "II*", "MM"};
  for (const char* start : kStarts) {
    if (size >= 2 && data[0] == static_cast<uint8_t>(start[0]) && data[1] == static_cast<uint8_t>(start[1])) {
      kvr::fuzz::CheckDocument(data, size);
      return 0;
    }
  }
  kvr::fuzz::CheckDocumentStartingWith("\x89PNG\r\n\x1A\n", data, size);
  return 0;
}
