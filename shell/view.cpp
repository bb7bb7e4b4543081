#include "shell/view.h"

#include <cstdio>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "resources/kvr.h"
#include "retrieve/selection_list.h"
#include "retrieve/view_layout.h"
#include "shell/kvr_shell.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace {

// The View dialog's own state, from its opening to its end.
struct ViewState {
  HGLOBAL list = 0;
  const WORD* entries = nullptr;  // the SelectionList, locked while the dialog runs
  WORD count = 0;
  WORD position = 0;  // of the entry shown, from 1
};
ViewState g_view;

// << and >> are greyed where there is nothing to move to, so that neither
// the eye nor a screen reader is offered a move that does nothing.
void ShowMoves(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_VIEW_PREVIOUS), g_view.position > 1);
  EnableWindow(GetDlgItem(dialog, IDC_VIEW_NEXT), g_view.position < g_view.count);
}

// The text is measured in the list box's own font, the system font.
void ShowEntry(HWND dialog) {
  const HGLOBAL handle = g_view.entries[g_view.position];
  const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle));
  if (record == nullptr) return;

  char indexLine[kLineRoom];
  BuildIndexLine(*record, g_settingsWord, indexLine, sizeof indexLine);
  SetDlgItemText(dialog, IDC_VIEW_INDEXLINE, indexLine);
  std::snprintf(g_messageBuffer, kMessageBufferSize, "View Document - %d of %d", g_view.position, g_view.count);
  SetWindowText(dialog, g_messageBuffer);
  SendDlgItemMessage(dialog, IDC_VIEW_TEXT, LB_RESETCONTENT, 0, 0);

  const HWND listBox = GetDlgItem(dialog, IDC_VIEW_TEXT);
  RECT client{0, 0, 0, 0};
  GetClientRect(listBox, &client);
  const HDC dc = GetDC(listBox);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);

  TextLayout layout;
  layout.clientWidth = client.right - client.left;
  layout.capacity = metrics.tmAveCharWidth > 0 ? layout.clientWidth / metrics.tmAveCharWidth : 1;
  // Once the list box is full the rest of the text is still read, but no
  // line of it is shown, so none is measured.
  bool full = false;
  const int widest = metrics.tmMaxCharWidth + metrics.tmOverhang;
  layout.measure = [dc, &full, widest, clientWidth = layout.clientWidth](const char* text, int count) {
    // A line that fits even with every character at the widest is not measured.
    if (full || count * widest <= clientWidth) return 0;
    return static_cast<int>(LOWORD(GetTextExtent(dc, text, count)));
  };
  // Letters beyond the font's own may come from wider fonts: measured always.
  layout.measureUnicode = [dc, &full](const char* utf8, int bytes) {
    return full ? 0 : static_cast<int>(LOWORD(GetTextExtentUtf8(dc, utf8, bytes)));
  };
  // A Unicode text's lines go to the list box as they are, every letter shown.
  LayOutDocumentLines(g_folder.stream, *record, layout, [dialog, &full](const char* line, bool unicode) {
    if (full) return;
    full = SendDlgItemMessage(dialog, IDC_VIEW_TEXT, unicode ? LB_ADDSTRINGUTF8 : LB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(line)) == LB_ERRSPACE;
  });
  ReleaseDC(listBox, dc);
  GlobalUnlock(handle);
  ShowMoves(dialog);
}

void EndView(HWND dialog, int result) {
  if (g_view.entries != nullptr) GlobalUnlock(g_view.list);
  FreeSelectionList(g_view.list);
  if (g_currentHandle == g_view.list) g_currentHandle = 0;
  g_view = ViewState{};
  EndDialog(dialog, result);
}

}  // namespace

BOOL VIEW(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      g_view = ViewState{};
      g_view.list = g_currentHandle;
      g_view.entries = static_cast<const WORD*>(GlobalLock(g_view.list));
      if (g_view.entries != nullptr) {
        // Never past the block, whatever its first word says.
        const DWORD room = GlobalSize(g_view.list) / sizeof(WORD);
        g_view.count = room > 0 && g_view.entries[0] < room ? g_view.entries[0] : static_cast<WORD>(room > 0 ? room - 1 : 0);
        if (g_view.count > 0) {
          g_view.position = 1;
          ShowEntry(dialog);
        }
      }
      ShowMoves(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDC_VIEW_PREVIOUS:
          if (g_view.position > 1) {
            --g_view.position;
            ShowEntry(dialog);
          }
          return TRUE;
        case IDC_VIEW_NEXT:
          if (g_view.position < g_view.count) {
            ++g_view.position;
            ShowEntry(dialog);
          }
          return TRUE;
        case IDD_OK:
          EndView(dialog, 0);
          return TRUE;
        case IDD_CANCEL:
        case IDCANCEL:
          EndView(dialog, IDD_CANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int RunViewDialog(HWND owner) { return RunDialog(owner, "VIEWBOX", VIEW); }

void ViewSelected() {
  if (!g_folder.open) return;
  bool lockFailed = false;
  const HGLOBAL record = RecordAtSelectedIndex(&lockFailed);
  if (lockFailed) {
    CrashReport("Extract", 1);
    return;
  }
  if (record == 0) return;
  const HGLOBAL list = MakeSelectionList(&record, 1);
  if (list == 0) {
    MessageBox(GetFocus(), "?Global Allocate Failed", nullptr, MB_OK | MB_ICONQUESTION);
    return;
  }
  g_currentHandle = list;
  RunViewDialog(g_shell.mainWindow);
}
