// The folder list: a heading line and one index line per document in the
// fixed font, scrolled by lines and characters, a click selecting a document.
#include <cstring>

#include "platform/memory.h"
#include "common/column_table.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace {

constexpr COLORREF kDeletedColour = RGB(64, 64, 64);

struct FontMetrics {
  int charWidth;
  int lineHeight;
};

FontMetrics MeasureFixedFont(HDC dc) {
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  return {tm.tmMaxCharWidth + tm.tmOverhang, tm.tmHeight};
}

// Drops the horizontal offset's characters from the front of a line.
const char* CutLeft(const char* line) {
  const size_t length = std::strlen(line);
  const auto offset = static_cast<size_t>(g_shell.horizontalOffset > 0 ? g_shell.horizontalOffset : 0);
  return offset >= length ? line + length : line + offset;
}

void TextOutLine(HDC dc, int y, const char* line) {
  TextOut(dc, 0, y, line, static_cast<int>(std::strlen(line)));
}

RECT LineRect(const FontMetrics& m, int screenLine) {
  return {0, screenLine * m.lineHeight, m.charWidth * g_shell.lineWidth, (screenLine + 1) * m.lineHeight};
}

}  // namespace

void PaintFolderList(HWND window) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  g_shell.highlightedLine = 0;
  const HCURSOR previousCursor = SetCursor(LoadCursor(0, IDC_WAIT));

  HFONT italic = 0;
  if (g_folder.open) {
    LOGFONT description{};
    const HGDIOBJ fixed = GetStockObject(ANSI_FIXED_FONT);
    GetObject(fixed, sizeof description, &description);
    description.lfItalic = 1;
    italic = CreateFontIndirect(&description);
    if (italic == 0) MessageBox(window, "?Can't create font.", nullptr, MB_OK | MB_ICONEXCLAMATION);

    const HGDIOBJ previousFont = SelectObject(dc, fixed);
    const FontMetrics m = MeasureFixedFont(dc);
    RECT client{};
    GetClientRect(window, &client);
    g_shell.visibleColumns = static_cast<short>(m.charWidth > 0 ? client.right / m.charWidth : 0);

    char line[kLineRoom];
    g_shell.lineWidth = static_cast<short>(BuildHeadingLine(g_settingsWord, line, sizeof line));
    if (g_shell.lineWidth < g_shell.visibleColumns) {
      g_shell.horizontalOffset = 0;
      SetScrollRange(window, SB_HORZ, 0, 0, TRUE);
    } else {
      SetScrollRange(window, SB_HORZ, 0, g_shell.lineWidth, TRUE);
    }
    g_shell.visibleLines = static_cast<short>((m.lineHeight > 0 ? client.bottom / m.lineHeight : 0) - 1);
    if (g_shell.visibleLines > g_documentList.count) {
      g_shell.verticalPosition = 0;
      SetScrollRange(window, SB_VERT, 0, 0, TRUE);
    } else {
      SetScrollRange(window, SB_VERT, 0, g_documentList.count, TRUE);
    }
    TextOutLine(dc, 0, CutLeft(line));

    // The first record shown is the one the vertical position passes over to.
    HGLOBAL handle = FindRecordAt(g_shell.verticalPosition + 1);
    for (int i = 1; i <= g_shell.visibleLines && handle != 0; ++i) {
      const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle));
      if (record == nullptr) break;
      BuildIndexLine(*record, g_settingsWord, line, sizeof line);
      const bool deleted = (record->flags & kvr::format::kDeletedFlag) != 0;
      const HGLOBAL next = record->next;
      GlobalUnlock(handle);
      if (deleted) {
        const HGDIOBJ normal = italic ? SelectObject(dc, italic) : 0;
        const COLORREF colour = SetTextColor(dc, kDeletedColour);
        TextOutLine(dc, i * m.lineHeight, CutLeft(line));
        SetTextColor(dc, colour);
        if (normal) SelectObject(dc, normal);
      } else {
        TextOutLine(dc, i * m.lineHeight, CutLeft(line));
      }
      handle = next;
    }

    const int top = g_shell.verticalPosition;
    if (g_shell.selectedIndex >= top && g_shell.selectedIndex <= top + g_shell.visibleLines - 1) {
      const int screenLine = g_shell.selectedIndex - top + 1;
      const RECT r = LineRect(m, screenLine);
      InvertRect(dc, &r);
      g_shell.highlightedLine = static_cast<short>(screenLine);
    }
    SelectObject(dc, previousFont);
  }
  if (italic) DeleteObject(italic);
  SetCursor(previousCursor);
  ValidateRect(window, nullptr);
  EndPaint(window, &ps);
}

void ScrollHorizontally(HWND window, int code) {
  int offset = g_shell.horizontalOffset;
  const int columns = g_shell.visibleColumns;
  const int width = g_shell.lineWidth;
  auto clampRight = [&] {
    if (offset + columns > width) offset = width - columns;
  };
  switch (code) {
    case SB_LINELEFT:
      if (offset > 0) --offset;
      break;
    case SB_LINERIGHT:
      ++offset;
      clampRight();
      break;
    case SB_PAGELEFT:
      offset -= columns;
      if (offset < 0) offset = 0;
      break;
    case SB_PAGERIGHT:
      offset += columns;
      clampRight();
      break;
    default:
      break;
  }
  g_shell.horizontalOffset = static_cast<short>(offset);
  SetScrollPos(window, SB_HORZ, offset, TRUE);
  InvalidateRect(window, nullptr, FALSE);
}

void ScrollVertically(HWND window, int code, int thumb) {
  int position = g_shell.verticalPosition;
  const int lines = g_shell.visibleLines;
  const int count = g_documentList.count;
  auto clamp = [&] {
    if (position + lines > count) position = count - lines;
  };
  switch (code) {
    case SB_LINEUP:
      if (--position < 0) position = 0;
      break;
    case SB_LINEDOWN:
      ++position;
      clamp();
      break;
    case SB_PAGEUP:
      position -= lines;
      if (position < 0) position = 0;
      break;
    case SB_PAGEDOWN:
      position += lines;
      clamp();
      break;
    case SB_THUMBPOSITION:
      position = thumb;
      clamp();
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = count - lines;
      break;
    default:
      break;
  }
  g_shell.verticalPosition = static_cast<short>(position);
  SetScrollPos(window, SB_VERT, position, TRUE);
  InvalidateRect(window, nullptr, FALSE);
}

void SelectLineAt(HWND window, int y) {
  HDC dc = GetDC(window);
  const HGDIOBJ previousFont = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  const FontMetrics m = MeasureFixedFont(dc);
  const int screenLine = m.lineHeight > 0 ? y / m.lineHeight : 0;
  if (g_folder.open && screenLine >= 1 && screenLine <= g_shell.visibleLines &&
      g_shell.verticalPosition + screenLine - 1 < g_documentList.count) {
    if (g_shell.highlightedLine != 0) {
      const RECT old = LineRect(m, g_shell.highlightedLine);
      InvertRect(dc, &old);
    }
    const RECT now = LineRect(m, screenLine);
    InvertRect(dc, &now);
    g_shell.highlightedLine = static_cast<short>(screenLine);
    g_shell.selectedIndex = static_cast<short>(g_shell.verticalPosition + screenLine - 1);
  }
  SelectObject(dc, previousFont);
  ReleaseDC(window, dc);
}
