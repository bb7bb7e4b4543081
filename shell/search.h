// Search: the dialog in which the user finds documents by a piece of text,
// sees the hits as index lines and sends the chosen ones on to View or
// Extract, and the Search command that runs it.
#pragma once
#include "platform/types.h"

// One SearchHit, a movable local block per hit of the current Find, linked in
// the order the hits were found.
struct SearchHit {
  HLOCAL next;       // 0 at the tail
  HLOCAL previous;   // 0 at the head
  HGLOBAL record;    // the hit's DocumentRecord
  WORD lineIndex;    // its line in the result list
};

struct SearchState {
  HLOCAL head = 0;
  HLOCAL tail = 0;
  WORD settingsCopy = 0;  // the working copy of the settings word
  int hitCount = 0;
};
extern SearchState g_search;

// The dialog procedure of template SRCHBOX. Ends with 0 (Cancel, or Extract
// with no hit selected), 9994 (Extract or a double click, a SelectionList in
// g_currentHandle) or 9996 (View; the SelectionList, or 0 in g_currentHandle).
BOOL SEARCH(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs SRCHBOX modally over owner; returns its result code.
int RunSearchDialog(HWND owner);

// The Search command (4000): the dialog, then Extract for each entry or View,
// and after View's Ok a new, empty Search.
void SearchCommand(HWND window);
