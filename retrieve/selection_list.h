// The SelectionList: the chosen documents on their way from the command that
// chose them (ViewSelected, Search) to the one that reads them (View, Extract),
// and the current handle through which it is handed over.
//
// A SelectionList is a movable global block of n + 1 16-bit words: word 0 is
// the count n, words 1..n are DocumentRecord handles in the order chosen. It
// belongs to its reader, which frees it.
#pragma once
#include "platform/types.h"

// The one program-wide handle through which a SelectionList passes from its
// maker to its reader (0 when none was made). While no list is in transit it
// serves as Find's cursor over the DocumentList and as Extract's record.
extern HGLOBAL g_currentHandle;

// A SelectionList of count entries copied from records; 0 when the block cannot
// be allocated or locked (count 0 makes an empty list).
HGLOBAL MakeSelectionList(const HGLOBAL* records, WORD count);

// Count of entries; 0 for a list that cannot be locked.
WORD SelectionCount(HGLOBAL list);

// The DocumentRecord handle of entry position (1..count); 0 outside the list
// or when the list cannot be locked.
HGLOBAL SelectionEntry(HGLOBAL list, WORD position);

// Frees the list; the records it names stay with the DocumentList.
void FreeSelectionList(HGLOBAL list);

// The DocumentRecord at the list window's selected index (0-based; -1 or 0 the
// first). 0 with no folder open, an empty folder or an index past the end;
// *lockFailed is set when a record on the way cannot be locked.
HGLOBAL RecordAtSelectedIndex(bool* lockFailed);
