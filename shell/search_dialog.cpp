#include <cstdio>

#include "common/column_table.h"
#include "common/settings.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "resources/kvr.h"
#include "shell/extract.h"
#include "retrieve/find.h"
#include "shell/search.h"
#include "retrieve/search_scan.h"
#include "retrieve/selection_list.h"
#include "shell/view.h"
#include "shell/kvr_shell.h"
#include "store/document_list.h"

SearchState g_search;

namespace {

struct OptionBox {
  int id;
  WORD bit;
};
constexpr OptionBox kOptionBoxes[] = {
    {IDC_SEARCH_INDEX, kSearchIndex},
    {IDC_SEARCH_TEXT, kSearchText},
    {IDC_SEARCH_MATCHCASE, kMatchCase},
    {IDC_SEARCH_LAUNCH, kLaunchApplication},
};

constexpr const char* kNoMatch = ".... No Match ....";

void MarkBox(HWND dialog, const OptionBox& box) {
  CheckDlgButton(dialog, box.id, (g_search.settingsCopy & box.bit) ? 1 : 0);
}

void FreeSearchHits() {
  for (HLOCAL h = g_search.head; h != 0;) {
    const auto* hit = static_cast<const SearchHit*>(LocalLock(h));
    const HLOCAL next = hit != nullptr ? hit->next : 0;
    LocalUnlock(h);
    LocalFree(h);
    h = next;
  }
  g_search.head = 0;
  g_search.tail = 0;
}

// A hit's line at the end of the result list and its SearchHit at the tail of
// the chain. Without a block for the SearchHit the hit gets neither.
void AddResult(HWND dialog, HGLOBAL record, const DocumentRecord& fields) {
  const HLOCAL h = LocalAlloc(LHND, sizeof(SearchHit));
  auto* hit = h != 0 ? static_cast<SearchHit*>(LocalLock(h)) : nullptr;
  SearchHit* tail = nullptr;
  if (hit != nullptr && g_search.tail != 0) tail = static_cast<SearchHit*>(LocalLock(g_search.tail));
  if (hit == nullptr || (g_search.tail != 0 && tail == nullptr)) {
    if (h != 0) {
      LocalUnlock(h);
      LocalFree(h);
    }
    CrashReport("Search:?Local Alloc Failed", 1);
    return;
  }
  // The columns of the settings word itself, not of the working copy.
  BuildIndexLine(fields, g_settingsWord, g_messageBuffer, kMessageBufferSize);
  const LRESULT line =
      SendDlgItemMessage(dialog, IDC_SEARCH_RESULTS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_messageBuffer));
  if (line < 0) {
    // The list is full: the hit is counted in the caption but cannot be shown.
    if (tail != nullptr) LocalUnlock(g_search.tail);
    LocalUnlock(h);
    LocalFree(h);
    return;
  }
  *hit = SearchHit{0, g_search.tail, record, static_cast<WORD>(line)};
  LocalUnlock(h);
  if (tail != nullptr) {
    tail->next = h;
    LocalUnlock(g_search.tail);
  } else {
    g_search.head = h;
  }
  g_search.tail = h;
}

void RunFind(HWND dialog) {
  const HCURSOR previousCursor = SetCursor(LoadCursor(0, IDC_WAIT));
  SetWindowText(dialog, "Search");
  SendDlgItemMessage(dialog, IDC_SEARCH_RESULTS, LB_RESETCONTENT, 0, 0);
  FreeSearchHits();
  g_search.hitCount = 0;
  // Any character: no folder stores the pattern. Up to 4 bytes each in UTF-8;
  // Find takes the first 119 characters.
  char typed[4 * kvr::retrieve::kPatternRoom];
  SendDlgItemMessage(dialog, IDC_SEARCH_PATTERN, WM_GETTEXTUTF8, sizeof typed, reinterpret_cast<LPARAM>(typed));
  g_search.hitCount = kvr::retrieve::Find(typed, g_search.settingsCopy, [dialog](HGLOBAL h, const DocumentRecord& r) {
    AddResult(dialog, h, r);
  });
  // Screen readers read the hits, index lines, in the list's columns; the
  // no-match line is one text.
  const HWND results = GetDlgItem(dialog, IDC_SEARCH_RESULTS);
  if (g_search.hitCount > 0)
    kvr::ui::SetListBoxColumns(results, ShownListColumns(g_settingsWord));
  else
    kvr::ui::SetListBoxColumns(results, {});
  if (g_search.hitCount == 0) {
    SendDlgItemMessage(dialog, IDC_SEARCH_RESULTS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoMatch));
  } else {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "Search - Found %i", g_search.hitCount);
    SetWindowText(dialog, g_messageBuffer);
  }
  SetCursor(previousCursor);
  FocusAndSelectAll(dialog, IDC_SEARCH_PATTERN);
}

void EndSearch(HWND dialog, int result) {
  FreeSearchHits();
  if (g_search.settingsCopy != g_settingsWord) {
    g_settingsWord = g_search.settingsCopy;
    SaveSettingsWord();
  }
  EndDialog(dialog, result);
}

HGLOBAL RecordOfLine(int line) {
  for (HLOCAL h = g_search.head; h != 0;) {
    const auto* hit = static_cast<const SearchHit*>(LocalLock(h));
    if (hit == nullptr) return 0;
    const HLOCAL next = hit->next;
    const HGLOBAL record = hit->lineIndex == line ? hit->record : 0;
    LocalUnlock(h);
    if (record != 0) return record;
    h = next;
  }
  return 0;
}

// View (result 9996) or Extract (9994): the selected hits become the
// SelectionList in the current handle, and the dialog ends.
void HandOn(HWND dialog, int result) {
  const int nothing = result == IDD_VIEW ? IDD_VIEW : 0;
  const LRESULT n = SendDlgItemMessage(dialog, IDC_SEARCH_RESULTS, LB_GETSELCOUNT, 0, 0);
  if (n <= 0) {
    g_currentHandle = 0;
    EndSearch(dialog, nothing);
    return;
  }
  const HLOCAL temporary = LocalAlloc(LHND, static_cast<UINT>(n) * sizeof(int));
  auto* lines = temporary != 0 ? static_cast<int*>(LocalLock(temporary)) : nullptr;
  if (lines == nullptr) {
    if (temporary != 0) LocalFree(temporary);
    CrashReport("Seach: ?Local Alloc Failed", 2);
    return;
  }
  const LRESULT got = SendDlgItemMessage(dialog, IDC_SEARCH_RESULTS, LB_GETSELITEMS, static_cast<WPARAM>(n),
                                         reinterpret_cast<LPARAM>(lines));
  const HGLOBAL list = GlobalAlloc(GHND, (static_cast<DWORD>(n) + 1) * sizeof(WORD));
  auto* words = list != 0 ? static_cast<WORD*>(GlobalLock(list)) : nullptr;
  if (words == nullptr) {
    if (list != 0) GlobalFree(list);
    LocalUnlock(temporary);
    LocalFree(temporary);
    CrashReport(result == IDD_VIEW ? "Search: ?Local Alloc Failed" : "Search: ?Global Alloc Failed", 3);
    return;
  }
  WORD entries = 0;
  for (LRESULT i = 0; i < got; ++i) {
    // The ".... No Match ...." line has no SearchHit and gives no entry.
    if (const HGLOBAL record = RecordOfLine(lines[i])) words[1 + entries++] = record;
  }
  words[0] = entries;
  GlobalUnlock(list);
  LocalUnlock(temporary);
  LocalFree(temporary);
  if (entries == 0) {
    GlobalFree(list);
    g_currentHandle = 0;
    EndSearch(dialog, nothing);
    return;
  }
  g_currentHandle = list;
  EndSearch(dialog, result);
}

}  // namespace

BOOL SEARCH(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowText(dialog, "Search");
      g_search = SearchState{};
      g_search.settingsCopy = g_settingsWord;
      for (const OptionBox& box : kOptionBoxes) MarkBox(dialog, box);
      // No settings bit stands behind it and nothing acts on it, as in Settings.
      EnableWindow(GetDlgItem(dialog, IDC_SEARCH_DELNOTMOD), FALSE);
      SendDlgItemMessage(dialog, IDC_SEARCH_PATTERN, EM_TAKEANYTEXT, TRUE, 0);
      SetFocus(GetDlgItem(dialog, IDC_SEARCH_PATTERN));
      return FALSE;
    case WM_COMMAND:
      for (const OptionBox& box : kOptionBoxes) {
        if (wParam == static_cast<WPARAM>(box.id)) {
          g_search.settingsCopy ^= box.bit;
          MarkBox(dialog, box);
          FocusAndSelectAll(dialog, IDC_SEARCH_PATTERN);
          return TRUE;
        }
      }
      switch (wParam) {
        case IDC_SEARCH_DELNOTMOD:
          FocusAndSelectAll(dialog, IDC_SEARCH_PATTERN);
          return TRUE;
        case IDC_SEARCH_FIND:
          RunFind(dialog);
          return TRUE;
        case IDC_SEARCH_VIEW:
          HandOn(dialog, IDD_VIEW);
          return TRUE;
        case IDD_OK:
          HandOn(dialog, IDD_EXTRACT);
          return TRUE;
        case IDC_SEARCH_RESULTS:
          // A double click acts as Extract; other notifications are ignored.
          if (HIWORD(static_cast<DWORD>(lParam)) == LBN_DBLCLK) HandOn(dialog, IDD_EXTRACT);
          return TRUE;
        case IDD_CANCEL:
        case IDCANCEL:
          EndSearch(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int RunSearchDialog(HWND owner) { return RunDialog(owner, "SRCHBOX", SEARCH); }

void SearchCommand(HWND window) {
  for (;;) {
    const int result = RunSearchDialog(window);
    if (result == IDD_EXTRACT) {
      const HGLOBAL list = g_currentHandle;
      if (list == 0) return;
      const WORD count = SelectionCount(list);
      for (WORD position = 1; position <= count; ++position) {
        g_currentHandle = SelectionEntry(list, position);
        Extract(kExtractFromSearch);
      }
      FreeSelectionList(list);
      return;
    }
    if (result != IDD_VIEW || g_currentHandle == 0) return;
    // View frees the list; after its Ok a new, empty Search follows.
    if (RunViewDialog(window) == IDD_CANCEL) return;
  }
}
