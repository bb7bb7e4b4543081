// The readers linked into the program (the fuzz build, whose coverage a
// module loaded at run time would hide, and which must see a reader's faults
// in its own process): read in-process, unconfined.
#include "documents/document_readers_entry.h"
#include "documents/readers.h"

namespace kvr::documents::internal {

ReadEntry Readers() {
  static const bool languagesSet = (kvr_set_ocr_languages(OcrLanguagesSetting().c_str()), true);
  (void)languagesSet;
  return &kvr_read_document;
}

void PrepareReaders() {}

pid_t ReaderHostForTests() { return -1; }

ReadOutcome ReadConfined(const unsigned char* data, size_t size, bool wantText, const ReadLimits& limits,
                         Document* out) {
  Document document;
  const ReadOutcome outcome = OutcomeOfEntry(kvr_read_document(data, size, wantText, limits.budget.count(),
                                                               limits.scannedPages ? kEntryScannedPages : 0, nullptr,
                                                               &document));
  if (outcome == ReadOutcome::Read || outcome == ReadOutcome::CutShort) *out = std::move(document);
  return outcome;
}

}  // namespace kvr::documents::internal
