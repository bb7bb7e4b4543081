#include "retrieve/keep_texts.h"

#include <algorithm>
#include <string>

#include "platform/memory.h"
#include "retrieve/document_text.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::retrieve {

// One document after another: a scan's pages are already read on several
// threads by the OCR reader. Documents just filed are the list's last, so it
// is walked from its end.
void KeepDocumentTexts(const std::vector<unsigned short>& documentIds,
                       const std::function<bool(int done, int total)>& progress) {
  const int total = static_cast<int>(documentIds.size());
  if (total == 0 || !g_folder.open) return;
  int done = 0;
  if (progress && !progress(done, total)) return;
  for (HGLOBAL h = g_documentList.last; h != 0 && done < total;) {
    const auto* locked = static_cast<const DocumentRecord*>(GlobalLock(h));
    if (locked == nullptr) break;
    const DocumentRecord record = *locked;
    GlobalUnlock(h);
    h = record.previous;
    if (std::find(documentIds.begin(), documentIds.end(), record.documentId) == documentIds.end()) continue;
    if ((record.flags & (kvr::format::kDeletedFlag | kvr::format::kExternalFlag)) == 0) {
      std::string text;
      StoredDocumentText(g_folder.stream, record, &text);
    }
    ++done;
    if (progress && !progress(done, total)) return;
  }
}

}  // namespace kvr::retrieve
