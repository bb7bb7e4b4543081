#include "print/print_index.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "platform/memory.h"
#include "platform/dos.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "print/print_target.h"
#include "resources/kvr.h"
#include "store/document_list.h"
#include "store/folder.h"

PrintJobState g_print;

namespace {

constexpr LPCSTR kNoData = nullptr;

bool IsSeparator(char c) { return c == ',' || c == ' '; }

LPCSTR FolderName() { return g_folder.open ? g_folder.folderName : ""; }

void Report(LPCSTR text, UINT icon) { MessageBox(g_shell.mainWindow, text, nullptr, MB_OK | icon); }

void ReportEscape(LPCSTR name, int result) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, "Escape %s failed with - %d.", name, result);
  Report(g_messageBuffer, MB_ICONQUESTION);
}

void SetProgressText(WPARAM which, LPCSTR text) {
  if (g_print.progressDialog) SendMessage(g_print.progressDialog, WM_PRINTTEXT, which, reinterpret_cast<LPARAM>(text));
}

// The header of one page, with the date and time of this moment.
void FormatHeader(char* out, size_t room, int pageNumber) {
  const std::time_t now = g_print.now ? g_print.now() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::snprintf(out, room, "KVR %d.%d     FOLDER - %s   %02d/%02d/%02d %02d:%02d:%02d     Page %d", g_shell.versionMajor,
                g_shell.versionMinor, FolderName(), local.tm_mon + 1, local.tm_mday, local.tm_year % 100, local.tm_hour,
                local.tm_min, local.tm_sec, pageNumber);
}

// One page: the header, the headings, then documents from the job's place on.
void PrintPage(const char* heading) {
  char text[kLineRoom + kNameRoom];
  std::snprintf(text, sizeof text, "Page %d", g_print.pageNumber);
  SetProgressText(IDC_PRINT_PAGE, text);

  SelectObject(g_print.printerDc, g_print.boldFont);
  FormatHeader(text, sizeof text, g_print.pageNumber);
  TextOut(g_print.printerDc, kPrintLeftEdge, 0, text, static_cast<int>(std::strlen(text)));
  TextOut(g_print.printerDc, kPrintLeftEdge, g_print.lineHeight, heading, static_cast<int>(std::strlen(heading)));

  SelectObject(g_print.printerDc, g_print.normalFont);
  int y = 2 * g_print.lineHeight;
  for (int lines = 0; lines < g_print.linesPerPage && g_print.next != 0; ++lines) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(g_print.next));
    if (record == nullptr) {
      g_print.next = 0;
      break;
    }
    BuildIndexLine(*record, g_settingsWord, text, sizeof text);
    const HGLOBAL next = record->next;
    GlobalUnlock(g_print.next);
    // The job moves on before the line goes out: the abort procedure may
    // repaint the list, which walks the list on its own.
    g_print.next = next;
    y += g_print.lineHeight;
    TextOut(g_print.printerDc, kPrintLeftEdge, y, text, static_cast<int>(std::strlen(text)));
  }
}

// The bold and the normal font, from the stock fixed font at this height.
bool MakeFonts(int height) {
  if (g_print.boldFont) DeleteObject(g_print.boldFont);
  if (g_print.normalFont) DeleteObject(g_print.normalFont);
  g_print.boldFont = g_print.normalFont = 0;
  LOGFONT font{};
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof font, &font);
  font.lfHeight = height;
  font.lfWeight = FW_BOLD;
  g_print.boldFont = CreateFontIndirect(&font);
  font.lfWeight = FW_NORMAL;
  if (g_print.boldFont) g_print.normalFont = CreateFontIndirect(&font);
  return g_print.boldFont && g_print.normalFont;
}

int TextWidth(HFONT font, const char* text) {
  const HGDIOBJ before = SelectObject(g_print.printerDc, font);
  const int width = LOWORD(GetTextExtent(g_print.printerDc, text, static_cast<int>(std::strlen(text))));
  SelectObject(g_print.printerDc, before);
  return width;
}

// The lines that may be the job's widest: the header (with the highest page
// number it can reach, one document a page), the headings, and the document
// line with the most characters (the font is fixed-pitch).
struct WidestLines {
  const char* heading;
  char header[kLineRoom + kNameRoom];
  char document[kLineRoom];
};
void FindWidestLines(WidestLines& lines) {
  FormatHeader(lines.header, sizeof lines.header, std::max<int>(1, g_documentList.count));
  lines.document[0] = '\0';
  size_t longest = 0;
  char text[kLineRoom];
  for (HGLOBAL at = g_documentList.first; at != 0;) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(at));
    if (record == nullptr) break;
    BuildIndexLine(*record, g_settingsWord, text, sizeof text);
    const HGLOBAL next = record->next;
    GlobalUnlock(at);
    at = next;
    if (const size_t length = std::strlen(text); length > longest) {
      longest = length;
      std::memcpy(lines.document, text, length + 1);
    }
  }
}
// Their widest, in the fonts they print in.
int WidestWidth(const WidestLines& lines) {
  return std::max({TextWidth(g_print.boldFont, lines.header), TextWidth(g_print.boldFont, lines.heading),
                   TextWidth(g_print.normalFont, lines.document)});
}

// A job whose widest line would run past the printable area's right edge
// gets its fonts, and with them its line height, scaled down just enough
// for the line to fit; a job that fits is left as it is.
bool FitToPage(const char* heading, int height) {
  const int room = GetDeviceCaps(g_print.printerDc, HORZRES) - kPrintLeftEdge;
  WidestLines lines;
  lines.heading = heading;
  FindWidestLines(lines);
  const int widest = WidestWidth(lines);
  if (room <= 0 || widest <= room) return true;
  // The widths grow with the height almost in proportion: start from the
  // proportional height and step down until the widest line fits.
  for (int scaled = std::max(1, static_cast<int>(static_cast<long long>(height) * room / widest));; --scaled) {
    if (!MakeFonts(scaled)) return false;
    if (scaled == 1 || WidestWidth(lines) <= room) break;
  }
  const HGDIOBJ before = SelectObject(g_print.printerDc, g_print.normalFont);
  TEXTMETRIC metrics{};
  GetTextMetrics(g_print.printerDc, &metrics);
  SelectObject(g_print.printerDc, before);
  g_print.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  return true;
}

// Steps 8 to 13: fonts, the document and its pages.
void RunJob() {
  TEXTMETRIC metrics{};
  GetTextMetrics(g_print.printerDc, &metrics);
  g_print.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  char heading[kLineRoom];
  BuildHeadingLine(g_settingsWord, heading, sizeof heading);
  if (!MakeFonts(metrics.tmHeight) || !FitToPage(heading, metrics.tmHeight)) {
    Report("?Can't create font.", 0);
    return;
  }

  char jobName[kNameRoom + 8];
  std::snprintf(jobName, sizeof jobName, " KVR - %s", FolderName());
  const int started = Escape(g_print.printerDc, STARTDOC, static_cast<int>(std::strlen(jobName)), jobName, nullptr);
  if (started <= 0) {
    ReportEscape("STARTDOC", started);
    return;
  }

  g_print.pageNumber = 1;
  g_print.firstFont = SelectObject(g_print.printerDc, g_print.boldFont);
  const int height = GetDeviceCaps(g_print.printerDc, VERTRES);
  g_print.linesPerPage = g_print.lineHeight > 0 ? height / g_print.lineHeight - 4 : 0;

  g_print.next = g_documentList.first;
  if (g_print.linesPerPage <= 0) {
    // Nothing but the header would fit; a page loop would never move on.
    Report("?Page too small to print the index.", MB_ICONQUESTION);
    g_print.next = 0;
  }
  while (g_print.next != 0) {
    PrintPage(heading);
    ++g_print.pageNumber;
    const int framed = Escape(g_print.printerDc, NEWFRAME, 0, kNoData, nullptr);
    if (framed <= 0 || g_print.abortFlag) break;
  }

  g_print.cancelled = g_print.abortFlag != 0;
  const int ended = Escape(g_print.printerDc, ENDDOC, 0, kNoData, nullptr);
  if (ended <= 0)
    ReportEscape("ENDDOC", ended);
  else
    g_print.ended = true;
}

// Step 14, on every path once the device context exists.
void CleanUp() {
  if (g_print.firstFont) SelectObject(g_print.printerDc, g_print.firstFont);
  DeleteDC(g_print.printerDc);
  if (g_print.boldFont) DeleteObject(g_print.boldFont);
  if (g_print.normalFont) DeleteObject(g_print.normalFont);
  if (g_print.progressDialog && IsWindow(g_print.progressDialog))
    SendMessage(g_print.progressDialog, WM_COMMAND, 0, 0);
  else
    EnableWindow(g_shell.mainWindow, TRUE);
  g_print.progressDialog = 0;
  if (g_print.printingProc) FreeProcInstance(g_print.printingProc);
  if (g_print.abortProc) FreeProcInstance(g_print.abortProc);
  SetCursor(g_print.previousCursor);
  g_print.printerDc = 0;
  g_print.boldFont = g_print.normalFont = g_print.firstFont = 0;
  g_print.printingProc = nullptr;
  g_print.abortProc = nullptr;
  g_print.next = 0;
}

}  // namespace

bool ParsePrinterDevice(LPCSTR value, PrinterDeviceValue* out) {
  if (value == nullptr || out == nullptr) return false;
  const char* comma = std::strchr(value, ',');
  if (comma == nullptr || comma == value) return false;
  const char* p = comma;
  while (IsSeparator(*p)) ++p;
  const char* driverEnd = p;
  while (*driverEnd != '\0' && !IsSeparator(*driverEnd)) ++driverEnd;
  const char* port = driverEnd;
  while (IsSeparator(*port)) ++port;
  const char* portEnd = port + std::strlen(port);
  while (portEnd > port && portEnd[-1] == ' ') --portEnd;
  if (driverEnd == p || portEnd == port) return false;
  out->device.assign(value, comma);
  out->driver.assign(p, driverEnd);
  out->port.assign(port, portEnd);
  return true;
}

bool ReadPrinterDevice(char* out, int room) {
  // One more than the value may hold, to see a value that would be cut.
  char value[kPrinterDeviceRoom + 1];
  const int length = GetProfileString("windows", "device", "", value, sizeof value);
  if (length <= 0 || length >= kPrinterDeviceRoom || length >= room) return false;
  std::memcpy(out, value, static_cast<size_t>(length) + 1);
  return true;
}

PrintDelivery LastDelivery(LPCSTR deviceValue, bool homeAsTilde) {
  PrintDelivery out;
  out.pages = g_print.pageNumber > 0 ? g_print.pageNumber - 1 : 0;
  PrinterDeviceValue where;
  if (!ParsePrinterDevice(deviceValue, &where)) return out;
  out.file = strcasecmp(where.driver.c_str(), "PDF") == 0;
  out.place = out.file ? kvr::dos::ToHost(where.port.c_str()) : kvr::text::AnsiToUtf8(where.device);
  const char* home = std::getenv("HOME");
  const size_t homeLength = home ? std::strlen(home) : 0;
  if (out.file && homeAsTilde && homeLength > 1 && out.place.compare(0, homeLength, home) == 0 &&
      out.place[homeLength] == '/')
    out.place = "~" + out.place.substr(homeLength);
  out.place = kvr::text::Utf8ToAnsi(out.place);
  char queue[kPrinterDeviceRoom];
  if (const int job = PrinterJobId(queue, sizeof queue); job > 0) out.request = std::string(queue) + "-" + std::to_string(job);
  return out;
}

int PrintIndex() {
  char device[kPrinterDeviceRoom];
  if (!ReadPrinterDevice(device, sizeof device)) device[0] = '\0';
  const BOOL printed = PrintIndexOn(device);
  // A finished job says where it went; a cancelled one or one without a page went nowhere.
  const PrintDelivery delivery = LastDelivery(device, true);
  if (printed && !g_print.cancelled && delivery.pages > 0) {
    std::string body = delivery.PagesAndPlace();
    if (!delivery.request.empty()) body += ", request id is " + delivery.request;
    NotifyDesktop("Index printed", body.c_str());
  }
  return printed;
}

BOOL PrintIndexOn(LPCSTR deviceValue, const DEVMODE* init) {
  g_print.abortFlag = 0;
  g_print.ended = false;
  g_print.cancelled = false;
  g_print.pageNumber = 0;
  g_print.previousCursor = SetCursor(LoadCursor(0, IDC_WAIT));

  PrinterDeviceValue device;
  const bool parsed = ParsePrinterDevice(deviceValue, &device);
  if (parsed && PrintWouldReplaceFolder(device)) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?Cannot print over a folder - %s", device.port.c_str());
    Report(g_messageBuffer, MB_ICONQUESTION);
    SetCursor(g_print.previousCursor);
    return FALSE;
  }
  g_print.printerDc = parsed ? CreateDC(device.driver.c_str(), device.device.c_str(), device.port.c_str(), init) : 0;
  if (!g_print.printerDc) {
    Report("?Can't Print.", MB_ICONQUESTION);
    SetCursor(g_print.previousCursor);
    return FALSE;
  }

  EnableWindow(g_shell.mainWindow, FALSE);
  // Without the progress dialog the job still prints; it just cannot be cancelled.
  g_print.printingProc = MakeProcInstance(PRINTING, g_shell.instance);
  g_print.progressDialog = CreateDialog(g_shell.instance, "PRINT", g_shell.mainWindow, g_print.printingProc);
  char text[kLineRoom + kNameRoom];
  std::snprintf(text, sizeof text, "Print - %s", FolderName());
  SetProgressText(IDC_PRINT_CAPTION, text);
  std::snprintf(text, sizeof text, "%s, %s, %s", device.device.c_str(), device.driver.c_str(), device.port.c_str());
  SetProgressText(IDC_PRINT_PRINTER, text);
  SetProgressText(IDC_PRINT_PAGE, "Page");

  g_print.abortProc = MakeProcInstance(ABORTPROC, g_shell.instance);
  const int installed = Escape(g_print.printerDc, SETABORTPROC, 0, g_print.abortProc, nullptr);
  if (installed <= 0)
    ReportEscape("SETABORTPROC", installed);
  else
    RunJob();
  CleanUp();
  return g_print.ended ? TRUE : FALSE;
}

BOOL PRINTING(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_GRAYED);
      return TRUE;
    case WM_COMMAND:
      g_print.abortFlag = 1;
      EnableWindow(GetParent(dialog), TRUE);
      DestroyWindow(dialog);
      g_print.progressDialog = 0;
      return TRUE;
    case WM_PRINTTEXT: {
      const auto* text = reinterpret_cast<LPCSTR>(lParam);
      if (wParam == IDC_PRINT_CAPTION)
        SetWindowText(dialog, text);
      else if (wParam == IDC_PRINT_PRINTER || wParam == IDC_PRINT_PAGE)
        SendDlgItemMessage(dialog, wParam, WM_SETTEXT, 0, lParam);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL ABORTPROC(HDC, int) {
  MSG msg;
  while (!g_print.abortFlag && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to take: the program's own loop ends on it after the job.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!g_print.progressDialog || !IsDialogMessage(g_print.progressDialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return g_print.abortFlag ? FALSE : TRUE;
}
