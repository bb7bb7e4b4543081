#include "retrieve/find.h"

#include <string>

#include "common/settings.h"
#include "platform/memory.h"
#include "retrieve/document_text.h"
#include "retrieve/search_scan.h"
#include "retrieve/selection_list.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::retrieve {

int Find(const char* typed, WORD options, const HitFunction& onHit) {
  const SearchPattern pattern = MakePattern(typed, (options & kMatchCase) != 0);
  const bool index = (options & kSearchIndex) != 0;
  const bool text = (options & kSearchText) != 0 && g_folder.stream != nullptr;
  TextScan scan;
  std::string extracted;
  int hits = 0;
  for (HGLOBAL h = g_documentList.first; h != 0;) {
    g_currentHandle = h;  // the walk's cursor
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    if (record == nullptr) break;  // the rest of the list cannot be reached
    const WORD flags = record->flags;
    bool hit = false;
    if ((flags & kvr::format::kDeletedFlag) == 0) {
      hit = index && IndexContains(*record, pattern);
      if (!hit && text && (flags & kvr::format::kExternalFlag) == 0) {
        // A PDF, .docx, .odt, RTF or MIME mail is tested by its extracted text.
        hit = StoredDocumentText(g_folder.stream, *record, &extracted)
                  ? TextContainsBuffer(reinterpret_cast<const unsigned char*>(extracted.data()), extracted.size(), pattern)
                  : scan.Contains(g_folder.stream, static_cast<long>(record->bodyOffset), record->size, pattern);
      }
    }
    if (hit) {
      ++hits;
      onHit(h, *record);
    }
    const HGLOBAL next = record->next;
    GlobalUnlock(h);
    h = next;
  }
  g_currentHandle = 0;
  return hits;
}

}  // namespace kvr::retrieve
