// The texts of documents just filed, read and kept in the text cache at once,
// so that the first Search finds a scan's words without reading it then.
#pragma once
#include <functional>
#include <vector>

namespace kvr::retrieve {

// Reads and keeps the texts of these documents of the open folder, on workers.
// progress(done, total) on the calling thread; false stops: the rest are left
// to the first search.
void KeepDocumentTexts(const std::vector<unsigned short>& documentIds,
                       const std::function<bool(int done, int total)>& progress);

}  // namespace kvr::retrieve
