/*
 * Packs record handles into one global block behind a count, so a whole selection travels as a
 * single handle. Each function locks the block only while it works on it.
 */
#include "retrieve/selection_list.h"

#include "common/shell_state.h"
#include "platform/memory.h"
#include "store/document_list.h"
#include "store/folder.h"

HGLOBAL g_currentHandle = 0;

HGLOBAL MakeSelectionList(const HGLOBAL* records, WORD count) {
  const HGLOBAL list = GlobalAlloc(GHND, (static_cast<DWORD>(count) + 1) * sizeof(WORD));
  if (list == 0) return 0;
  auto* words = static_cast<WORD*>(GlobalLock(list));
  if (words == nullptr) {
    // The caller gets only 0, so the block must be freed here or it would leak.
    GlobalFree(list);
    return 0;
  }
  words[0] = count;
  for (WORD i = 0; i < count; ++i) words[i + 1] = records[i];
  GlobalUnlock(list);
  return list;
}

WORD SelectionCount(HGLOBAL list) {
  const auto* words = static_cast<const WORD*>(GlobalLock(list));
  if (words == nullptr) return 0;
  // Copied out before the unlock, after which the movable block may shift.
  const WORD count = words[0];
  GlobalUnlock(list);
  return count;
}

HGLOBAL SelectionEntry(HGLOBAL list, WORD position) {
  const auto* words = static_cast<const WORD*>(GlobalLock(list));
  if (words == nullptr) return 0;
  // The count is checked against the block's size too, so a bad count never
  // reads past the block.
  const DWORD room = GlobalSize(list) / sizeof(WORD);
  HGLOBAL entry = 0;
  // With count 3, positions 1 to 3 pass; 0 would return the count itself as a handle.
  if (position >= 1 && position <= words[0] && position < room) entry = words[position];
  GlobalUnlock(list);
  return entry;
}

void FreeSelectionList(HGLOBAL list) {
  if (list != 0) GlobalFree(list);
}

HGLOBAL RecordAtSelectedIndex(bool* lockFailed) {
  *lockFailed = false;
  if (!g_folder.open) return 0;
  // FindRecordAt gets a 1-based position: index 4 becomes 5, and -1 becomes 1.
  const long position = g_shell.selectedIndex < 0 ? 1 : g_shell.selectedIndex + 1L;
  return FindRecordAt(position, lockFailed);
}
