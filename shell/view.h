// View: the dialog that shows the text of the documents of a SelectionList,
// one at a time, with << and >> to move between them.
#pragma once
#include "platform/types.h"

// The dialog procedure of template VIEWBOX. It takes the SelectionList from
// g_currentHandle when it opens (the list must hold at least one entry) and
// frees it when it ends: 0 for Ok, 9992 for Cancel, Esc or Close.
BOOL VIEW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs VIEWBOX modally over owner with the SelectionList in g_currentHandle;
// returns the dialog's result (0 Ok, 9992 Cancel). The list is freed either way.
int RunViewDialog(HWND owner);

// Views the document at the list window's selected index (the View command and
// a double click that chooses View). Does nothing with no folder open or an
// empty folder.
void ViewSelected();
