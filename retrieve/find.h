// Find without a window: walks the open folder's DocumentList in index order
// and tests each document, as the Search dialog and `kvr search` both do.
#pragma once
#include <functional>

#include "platform/types.h"

struct DocumentRecord;

namespace kvr::retrieve {

// Called once per hit, in index order, while the record is locked.
using HitFunction = std::function<void(HGLOBAL handle, const DocumentRecord& record)>;

// Tests every document with the pattern as typed (UTF-8) and the search bits of
// options (a settings word: Search Index, Search Document Text, Match
// Upper/Lower Case). A deleted document is never a hit; an external one only
// through its index fields. The walk's cursor is g_currentHandle, 0 once the
// walk is over. Returns the number of hits.
// The texts are read on workers, as many as the cores the process may use
// when there is much to read (pread on the folder's descriptor, a document a
// reader takes by its kept text or read then); the hits are still reported
// on the calling thread, in index order, once every text has been tested.
int Find(const char* typed, WORD options, const HitFunction& onHit);

// How much stored text each worker of a Find must have to read before one
// more is started (8 MB; the documents a reader has still to read get a
// worker each, up to the cores, whatever their size). Tests make it small to
// run the workers over a small folder.
void SetTextBytesPerThread(unsigned long long bytes);

}  // namespace kvr::retrieve
