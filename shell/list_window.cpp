// The folder list: a heading line and one index line per document in the
// fixed font, scrolled by lines and characters, a click selecting a document.
#include <algorithm>
#include <cstring>
#include <iterator>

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

// Draws a line and fills the rest of its row with the background, so that
// nothing of an earlier paint (a longer line, an old highlight) stays beside it.
void TextOutLine(HDC dc, int y, const char* line, const FontMetrics& m, const RECT& client) {
  const int length = static_cast<int>(std::strlen(line));
  TextOut(dc, 0, y, line, length);
  const RECT rest{LOWORD(GetTextExtent(dc, line, length)), y, client.right, y + m.lineHeight};
  if (rest.left < rest.right) FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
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
    TextOutLine(dc, 0, CutLeft(line), m, client);

    // The first record shown is the one the vertical position passes over to.
    HGLOBAL handle = FindRecordAt(g_shell.verticalPosition + 1);
    int drawn = 1;  // the heading
    for (int i = 1; i <= g_shell.visibleLines && handle != 0; ++i, ++drawn) {
      const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle));
      if (record == nullptr) break;
      BuildIndexLine(*record, g_settingsWord, line, sizeof line);
      const bool deleted = (record->flags & kvr::format::kDeletedFlag) != 0;
      const HGLOBAL next = record->next;
      GlobalUnlock(handle);
      if (deleted) {
        const HGDIOBJ normal = italic ? SelectObject(dc, italic) : 0;
        const COLORREF colour = SetTextColor(dc, kDeletedColour);
        TextOutLine(dc, i * m.lineHeight, CutLeft(line), m, client);
        SetTextColor(dc, colour);
        if (normal) SelectObject(dc, normal);
      } else {
        TextOutLine(dc, i * m.lineHeight, CutLeft(line), m, client);
      }
      handle = next;
    }
    // Below the last line (a part line at the bottom included) the list shows
    // the background, whatever was there before.
    const RECT below{0, drawn * m.lineHeight, client.right, client.bottom};
    if (below.top < below.bottom) FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));

    const long top = g_shell.verticalPosition;
    if (g_shell.selectedIndex >= top && g_shell.selectedIndex <= top + g_shell.visibleLines - 1) {
      const int screenLine = static_cast<int>(g_shell.selectedIndex - top + 1);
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
  kvr::ui::ClientTableChanged(window);
}

void ScrollHorizontally(HWND window, int code, int thumb) {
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
    case SB_THUMBPOSITION:
      // The thumb let go where the mouse left it, as the vertical one is.
      offset = thumb;
      clampRight();
      if (offset < 0) offset = 0;
      break;
    default:
      break;
  }
  g_shell.horizontalOffset = static_cast<short>(offset);
  SetScrollPos(window, SB_HORZ, offset, TRUE);
  InvalidateRect(window, nullptr, FALSE);
}

void ScrollVertically(HWND window, int code, long thumb) {
  long position = g_shell.verticalPosition;
  const long lines = g_shell.visibleLines;
  const long count = g_documentList.count;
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
  g_shell.verticalPosition = position;
  SetScrollPos(window, SB_VERT, static_cast<int>(position), TRUE);
  InvalidateRect(window, nullptr, FALSE);
}

namespace {

// Selects the document on a screen line as a click does: the old highlight
// inverted back, the new line inverted.
void SelectScreenLine(HDC dc, const FontMetrics& m, int screenLine) {
  if (!g_folder.open || screenLine < 1 || screenLine > g_shell.visibleLines ||
      g_shell.verticalPosition + screenLine - 1 >= g_documentList.count)
    return;
  if (g_shell.highlightedLine != 0) {
    const RECT old = LineRect(m, g_shell.highlightedLine);
    InvertRect(dc, &old);
  }
  const RECT now = LineRect(m, screenLine);
  InvertRect(dc, &now);
  g_shell.highlightedLine = static_cast<short>(screenLine);
  g_shell.selectedIndex = g_shell.verticalPosition + screenLine - 1;
  kvr::ui::ClientTableChanged(g_shell.mainWindow);
}

// A device context with the fixed font selected, for the length of one action.
class FixedFontDc {
 public:
  explicit FixedFontDc(HWND window)
      : window_(window), dc_(GetDC(window)), previous_(SelectObject(dc_, GetStockObject(ANSI_FIXED_FONT))),
        metrics_(MeasureFixedFont(dc_)) {}
  ~FixedFontDc() {
    SelectObject(dc_, previous_);
    ReleaseDC(window_, dc_);
  }
  FixedFontDc(const FixedFontDc&) = delete;
  FixedFontDc& operator=(const FixedFontDc&) = delete;
  HDC dc() const { return dc_; }
  const FontMetrics& metrics() const { return metrics_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ previous_;
  FontMetrics metrics_;
};

}  // namespace

void SelectLineAt(HWND window, int y) {
  FixedFontDc fixed(window);
  const FontMetrics& m = fixed.metrics();
  SelectScreenLine(fixed.dc(), m, m.lineHeight > 0 ? y / m.lineHeight : 0);
}

// ---------------------------------------------------------------------------
// The keyboard: the selection and the view move through the code the mouse
// drives, the scroll codes and the click's selection.

namespace {

// The selection moves to a document, the view scrolling just far enough to
// show it.
void SelectDocument(HWND window, long index) {
  const long count = g_documentList.count;
  if (!g_folder.open || count == 0) return;
  index = std::clamp(index, 0L, count - 1);
  const long lines = g_shell.visibleLines;
  if (lines <= 0) {
    g_shell.selectedIndex = index;
    InvalidateRect(window, nullptr, FALSE);
    kvr::ui::ClientTableChanged(window);
    return;
  }
  const long top = g_shell.verticalPosition;
  if (index < top || index >= top + lines) {
    ScrollVertically(window, SB_THUMBPOSITION, index < top ? index : index - lines + 1);
    // The repaint the scroll asked for draws the highlight.
    g_shell.selectedIndex = index;
    kvr::ui::ClientTableChanged(window);
    return;
  }
  FixedFontDc fixed(window);
  SelectScreenLine(fixed.dc(), fixed.metrics(), static_cast<int>(index - top + 1));
}

bool ControlDown() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace

bool ListKeyDown(HWND window, WPARAM key) {
  const long selected = g_shell.selectedIndex;
  // With nothing selected the first key that moves picks the top line shown.
  const long from = selected >= 0 ? selected : g_shell.verticalPosition;
  switch (key) {
    case VK_UP:
      SelectDocument(window, selected >= 0 ? from - 1 : from);
      return true;
    case VK_DOWN:
      SelectDocument(window, selected >= 0 ? from + 1 : from);
      return true;
    case VK_PRIOR:
      SelectDocument(window, from - std::max<long>(g_shell.visibleLines, 1));
      return true;
    case VK_NEXT:
      SelectDocument(window, from + std::max<long>(g_shell.visibleLines, 1));
      return true;
    case VK_HOME:
      ScrollVertically(window, SB_TOP, 0);
      SelectDocument(window, 0);
      return true;
    case VK_END:
      ScrollVertically(window, SB_BOTTOM, 0);
      SelectDocument(window, g_documentList.count - 1L);
      return true;
    case VK_LEFT:
      ScrollHorizontally(window, ControlDown() ? SB_PAGELEFT : SB_LINELEFT);
      return true;
    case VK_RIGHT:
      ScrollHorizontally(window, ControlDown() ? SB_PAGERIGHT : SB_LINERIGHT);
      return true;
    case VK_RETURN: {
      // Enter acts on the selected line as a double click on it would.
      if (!g_folder.open || selected < 0 || selected >= g_documentList.count) return true;
      SelectDocument(window, selected);
      FixedFontDc fixed(window);
      const int y = static_cast<int>(g_shell.selectedIndex - g_shell.verticalPosition + 1) * fixed.metrics().lineHeight;
      PostMessage(window, WM_LBUTTONDBLCLK, 0, MAKELONG(0, static_cast<WORD>(y)));
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The list as screen readers read it: a table of the shown columns, one row
// per document, each cell's text the value its line shows.

std::vector<kvr::ui::ListColumn> ShownListColumns(WORD settings) {
  std::vector<kvr::ui::ListColumn> shown;
  for (const Column& column : kColumns)
    if (settings & column.bit) shown.push_back({column.heading, column.width});
  return shown;
}

namespace {

// The enabled columns' places in kColumns.
std::vector<int> ShownColumnIndices() {
  std::vector<int> shown;
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    if (g_settingsWord & kColumns[i].bit) shown.push_back(i);
  return shown;
}

class FolderListTable : public kvr::ui::ClientTable {
 public:
  std::string Name() const override { return g_folder.open ? g_folder.folderName : ""; }
  int Rows() const override { return g_folder.open ? static_cast<int>(g_documentList.count) : 0; }
  std::vector<std::string> Headings() const override {
    std::vector<std::string> headings;
    if (!g_folder.open) return headings;
    for (const auto& column : ShownListColumns(g_settingsWord)) headings.push_back(column.heading);
    return headings;
  }
  std::string Cell(int row, int column) const override {
    const std::vector<int> shown = ShownColumnIndices();
    if (!g_folder.open || row < 0 || row >= Rows() || column < 0 || column >= static_cast<int>(shown.size())) return "";
    const HGLOBAL handle = FindRecordAt(row + 1);
    const auto* record = handle != 0 ? static_cast<const DocumentRecord*>(GlobalLock(handle)) : nullptr;
    if (record == nullptr) return "";
    char value[kLineRoom];
    FormatColumnValue(*record, shown[static_cast<size_t>(column)], value, sizeof value);
    GlobalUnlock(handle);
    return value;
  }
  std::string RowNote(int row) const override {
    if (!g_folder.open || row < 0 || row >= Rows()) return "";
    const HGLOBAL handle = FindRecordAt(row + 1);
    const auto* record = handle != 0 ? static_cast<const DocumentRecord*>(GlobalLock(handle)) : nullptr;
    if (record == nullptr) return "";
    const bool deleted = (record->flags & kvr::format::kDeletedFlag) != 0;
    GlobalUnlock(handle);
    // The list draws it in grey italics.
    return deleted ? "deleted" : "";
  }
  int SelectedRow() const override {
    return g_folder.open && g_shell.selectedIndex >= 0 && g_shell.selectedIndex < g_documentList.count
               ? static_cast<int>(g_shell.selectedIndex)
               : -1;
  }
  bool CellRect(int row, int column, RECT* rect) const override {
    const std::vector<int> shown = ShownColumnIndices();
    const long top = g_shell.verticalPosition;
    if (!g_folder.open || row < top || row >= top + g_shell.visibleLines || row >= Rows() || column < 0 ||
        column >= static_cast<int>(shown.size()))
      return false;
    int start = 0;
    for (int k = 0; k < column; ++k) start += kColumns[shown[static_cast<size_t>(k)]].width;
    const int width = kColumns[shown[static_cast<size_t>(column)]].width;
    const int left = start - g_shell.horizontalOffset;
    const int right = left + width;
    if (right <= 0 || left >= g_shell.visibleColumns) return false;
    FixedFontDc fixed(g_shell.mainWindow);
    const FontMetrics& m = fixed.metrics();
    const int line = static_cast<int>(row - top + 1);
    *rect = {std::max(left, 0) * m.charWidth, line * m.lineHeight, right * m.charWidth, (line + 1) * m.lineHeight};
    return true;
  }
};

FolderListTable g_folderListTable;

}  // namespace

void ReadListAloud(HWND window) { kvr::ui::SetClientTable(window, &g_folderListTable); }
