// Find without a window: walks the open folder's DocumentList in index order
// and tests each document, as the Search dialog and `kvr search` both do.
#pragma once
#include <functional>

#include "platform/types.h"

struct DocumentRecord;

namespace kvr::retrieve {

// Called once per hit, in index order, while the record is locked.
using HitFunction = std::function<void(HGLOBAL handle, const DocumentRecord& record)>;

// Tests every document with the pattern as typed and the search bits of
// options (a settings word: Search Index, Search Document Text, Match
// Upper/Lower Case). A deleted document is never a hit; an external one only
// through its index fields. The walk's cursor is g_currentHandle, 0 once the
// walk is over. Returns the number of hits.
int Find(const char* typed, WORD options, const HitFunction& onHit);

}  // namespace kvr::retrieve
