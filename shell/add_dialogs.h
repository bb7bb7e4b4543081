// Adding documents from the window: the Add command with its two dialogs, the
// file dialog `ADDOPEN` (template OPENBOX) and the details dialog `ADDDETAIL`
// (template ADD), and files dropped on the main window.
#pragma once
#include <ctime>
#include <deque>

#include "platform/user.h"

BOOL ADDOPEN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ADDDETAIL(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The Add command (3000): the file, its details, AddDocument, the list
// repainted and the directory remembered as "DefaultPath".
void AddCommand(HWND window);

// WM_DROPFILES: runs the details dialog for each dropped file in turn and
// files each one confirmed; a Cancel ends the drop. Releases the drop handle.
void AddDroppedFiles(HDROP drop);

// How Delete Add File disposes of a filed source: to the desktop's Trash,
// where the user can restore it; deleted where no trash takes it. 0 when it went.
int TrashSource(const char* dosName);

struct AddDialogState {
  WORD settingsCopy = 0;       // the details dialog's working copy, kept until OK
  bool adding = false;         // an Add or a drop is under way
  std::deque<HDROP> waiting;   // drops that came meanwhile, filed after it
  // The clock that says which century a two-digit year belongs to; tests set their own.
  std::time_t (*now)() = [] { return std::time(nullptr); };
};
extern AddDialogState g_addDialogs;
