/*
 * Prints the open folder's documents through GDI and printer escapes, then tells the user where
 * the pages went. PrintIndex passes the profile's device value to PrintIndexOn, which opens the
 * device context, shows the progress dialog, installs the abort procedure and has RunJob choose
 * the fonts and send the pages. The steps share g_printJob, so only one job can be in hand.
 * ABORTPROC dispatches messages during the job, which lets PRINTING set abortFlag. CleanUp has to
 * run once the context exists; the page count and the outcome flags outlive it for LastDelivery
 * and PrintIndex.
 */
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

PrintJobState g_printJob;

namespace {

constexpr LPCSTR kNoData = nullptr;

bool IsSeparator(char c) { return c == ',' || c == ' '; }

LPCSTR FolderName() { return g_folder.open ? g_folder.folderName : ""; }

void Report(LPCSTR text, UINT icon) { MessageBox(g_shell.mainWindow, text, nullptr, MB_OK | icon); }

void ReportEscape(LPCSTR name, int result) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, "Escape %s failed with - %d.", name, result);
  Report(g_messageBuffer, MB_ICONQUESTION);
}

// Does nothing once PRINTING has cleared the handle on Cancel. SendMessage returns only after the
// dialog has taken the text, so callers may pass a buffer on their stack.
void SetProgressText(WPARAM which, LPCSTR text) {
  if (g_printJob.progressDialog) SendMessage(g_printJob.progressDialog, WM_PRINTTEXT, which, reinterpret_cast<LPARAM>(text));
}

// The header of one page, with the date and time of this moment.
void FormatHeader(char* out, size_t room, int pageNumber) {
  const std::time_t now = g_printJob.now ? g_printJob.now() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Date and time are padded to two digits, so the header's length does not change with the moment
  // and the width FitToPage measures holds for later pages. A tm_mon of 2 prints as 03, a tm_year
  // of 124 as 24.
  std::snprintf(out, room, "KVR %d.%d     FOLDER - %s   %02d/%02d/%02d %02d:%02d:%02d     Page %d", g_shell.versionMajor,
                g_shell.versionMinor, FolderName(), local.tm_mon + 1, local.tm_mday, local.tm_year % 100, local.tm_hour,
                local.tm_min, local.tm_sec, pageNumber);
}

// One page: the header, the headings, then documents from the job's place on.
void PrintPage(const char* heading) {
  char text[kLineRoom + kNameRoom];
  std::snprintf(text, sizeof text, "Page %d", g_printJob.pageNumber);
  SetProgressText(IDC_PRINT_PAGE, text);

  SelectObject(g_printJob.printerDc, g_printJob.boldFont);
  FormatHeader(text, sizeof text, g_printJob.pageNumber);
  TextOut(g_printJob.printerDc, kPrintLeftEdge, 0, text, static_cast<int>(std::strlen(text)));
  TextOut(g_printJob.printerDc, kPrintLeftEdge, g_printJob.lineHeight, heading, static_cast<int>(std::strlen(heading)));

  SelectObject(g_printJob.printerDc, g_printJob.normalFont);
  // The third row stays blank because y grows before each line is drawn: with a line height of 20
  // the header is at 0, the headings at 20 and the first document at 60.
  int y = 2 * g_printJob.lineHeight;
  for (int lines = 0; lines < g_printJob.linesPerPage && g_printJob.next != 0; ++lines) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(g_printJob.next));
    if (record == nullptr) {
      // Clearing the job's place ends RunJob's loop after this page; otherwise the same failing
      // handle would come round on every page.
      g_printJob.next = 0;
      break;
    }
    BuildIndexLine(*record, g_settingsWord, text, sizeof text);
    const HGLOBAL next = record->next;
    GlobalUnlock(g_printJob.next);
    // The job moves on before the line goes out: the abort procedure may
    // repaint the list, which walks the list on its own.
    g_printJob.next = next;
    y += g_printJob.lineHeight;
    TextOut(g_printJob.printerDc, kPrintLeftEdge, y, text, static_cast<int>(std::strlen(text)));
  }
}

// The bold and the normal font, from the stock fixed font at this height.
bool MakeFonts(int height) {
  // FitToPage calls this again for each height it tries, so the former pair goes first. Neither
  // font may be selected in the context then, which TextWidth sees to by putting the earlier font
  // back. If a creation fails, CleanUp deletes whichever font was made.
  if (g_printJob.boldFont) DeleteObject(g_printJob.boldFont);
  if (g_printJob.normalFont) DeleteObject(g_printJob.normalFont);
  g_printJob.boldFont = g_printJob.normalFont = 0;
  LOGFONT font{};
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof font, &font);
  font.lfHeight = height;
  font.lfWeight = FW_BOLD;
  g_printJob.boldFont = CreateFontIndirect(&font);
  font.lfWeight = FW_NORMAL;
  if (g_printJob.boldFont) g_printJob.normalFont = CreateFontIndirect(&font);
  return g_printJob.boldFont && g_printJob.normalFont;
}

int TextWidth(HFONT font, const char* text) {
  const HGDIOBJ before = SelectObject(g_printJob.printerDc, font);
  const int width = LOWORD(GetTextExtent(g_printJob.printerDc, text, static_cast<int>(std::strlen(text))));
  SelectObject(g_printJob.printerDc, before);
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
  return std::max({TextWidth(g_printJob.boldFont, lines.header), TextWidth(g_printJob.boldFont, lines.heading),
                   TextWidth(g_printJob.normalFont, lines.document)});
}

// A job whose widest line would run past the printable area's right edge
// gets its fonts, and with them its line height, scaled down just enough
// for the line to fit; a job that fits is left as it is.
bool FitToPage(const char* heading, int height) {
  const int room = GetDeviceCaps(g_printJob.printerDc, HORZRES) - kPrintLeftEdge;
  WidestLines lines;
  lines.heading = heading;
  FindWidestLines(lines);
  const int widest = WidestWidth(lines);
  // With no room right of the left edge no scaling would help, so the fonts stay as made. Past
  // this line widest exceeds a positive room, so the division below cannot be by zero.
  if (room <= 0 || widest <= room) return true;
  // The widths grow with the height almost in proportion: start from the
  // proportional height and step down until the widest line fits.
  for (int scaled = std::max(1, static_cast<int>(static_cast<long long>(height) * room / widest));; --scaled) {
    if (!MakeFonts(scaled)) return false;
    // A height of 50 with room 2250 and widest 2500 starts at 45. Height 1 is accepted even when
    // the line is still too wide, which bounds the loop.
    if (scaled == 1 || WidestWidth(lines) <= room) break;
  }
  const HGDIOBJ before = SelectObject(g_printJob.printerDc, g_printJob.normalFont);
  TEXTMETRIC metrics{};
  GetTextMetrics(g_printJob.printerDc, &metrics);
  SelectObject(g_printJob.printerDc, before);
  g_printJob.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  return true;
}

// Steps 8 to 13: fonts, the document and its pages.
void RunJob() {
  TEXTMETRIC metrics{};
  GetTextMetrics(g_printJob.printerDc, &metrics);
  g_printJob.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  char heading[kLineRoom];
  BuildHeadingLine(g_settingsWord, heading, sizeof heading);
  // MakeFonts has to succeed first, because FitToPage measures with its fonts. Both run before
  // STARTDOC, so a failure leaves no document to end.
  if (!MakeFonts(metrics.tmHeight) || !FitToPage(heading, metrics.tmHeight)) {
    Report("?Can't create font.", 0);
    return;
  }

  char jobName[kNameRoom + 8];
  std::snprintf(jobName, sizeof jobName, " KVR - %s", FolderName());
  const int started = Escape(g_printJob.printerDc, STARTDOC, static_cast<int>(std::strlen(jobName)), jobName, nullptr);
  if (started <= 0) {
    ReportEscape("STARTDOC", started);
    return;
  }

  // Moves on after each page, so once the loop ends it stands one past the last page; LastDelivery
  // takes the one off.
  g_printJob.pageNumber = 1;
  g_printJob.firstFont = SelectObject(g_printJob.printerDc, g_printJob.boldFont);
  const int height = GetDeviceCaps(g_printJob.printerDc, VERTRES);
  // The four rows kept back are the header, the headings, the blank row and one spare: a height of
  // 1000 and a line height of 20 give 46 document lines.
  g_printJob.linesPerPage = g_printJob.lineHeight > 0 ? height / g_printJob.lineHeight - 4 : 0;

  g_printJob.next = g_documentList.first;
  if (g_printJob.linesPerPage <= 0) {
    // Nothing but the header would fit; a page loop would never move on.
    Report("?Page too small to print the index.", MB_ICONQUESTION);
    // Skips the loop but not ENDDOC, since STARTDOC has succeeded. pageNumber stays 1, which
    // LastDelivery turns into no pages and PrintIndex into no notification.
    g_printJob.next = 0;
  }
  while (g_printJob.next != 0) {
    PrintPage(heading);
    ++g_printJob.pageNumber;
    const int framed = Escape(g_printJob.printerDc, NEWFRAME, 0, kNoData, nullptr);
    // The flag is read only after NEWFRAME, so the page in hand is ended before Cancel stops the
    // loop.
    if (framed <= 0 || g_printJob.abortFlag) break;
  }

  // Taken before CleanUp, whose WM_COMMAND to the dialog sets abortFlag on uncancelled jobs too.
  g_printJob.cancelled = g_printJob.abortFlag != 0;
  const int ended = Escape(g_printJob.printerDc, ENDDOC, 0, kNoData, nullptr);
  if (ended <= 0)
    ReportEscape("ENDDOC", ended);
  else
    g_printJob.ended = true;
}

// Step 14, on every path once the device context exists.
void CleanUp() {
  // GDI does not delete a font that is selected in a context, so the first font goes back in
  // before the job's own are deleted.
  if (g_printJob.firstFont) SelectObject(g_printJob.printerDc, g_printJob.firstFont);
  DeleteDC(g_printJob.printerDc);
  if (g_printJob.boldFont) DeleteObject(g_printJob.boldFont);
  if (g_printJob.normalFont) DeleteObject(g_printJob.normalFont);
  // PRINTING answers this message as it answers Cancel: it enables the main window and destroys
  // the dialog. After a real Cancel, or when no dialog was made, the window is enabled here
  // instead.
  if (g_printJob.progressDialog && IsWindow(g_printJob.progressDialog))
    SendMessage(g_printJob.progressDialog, WM_COMMAND, 0, 0);
  else
    EnableWindow(g_shell.mainWindow, TRUE);
  g_printJob.progressDialog = 0;
  // The instances are freed only now that the dialog and the device context, which call through
  // them, are gone.
  if (g_printJob.printingProc) FreeProcInstance(g_printJob.printingProc);
  if (g_printJob.abortProc) FreeProcInstance(g_printJob.abortProc);
  SetCursor(g_printJob.previousCursor);
  // Cleared so that the next job's MakeFonts does not delete stale handles.
  g_printJob.printerDc = 0;
  g_printJob.boldFont = g_printJob.normalFont = g_printJob.firstFont = 0;
  g_printJob.printingProc = nullptr;
  g_printJob.abortProc = nullptr;
  g_printJob.next = 0;
}

}  // namespace

// For example, "Laser, PDF,C:\OUT 1.PDF " yields the device "Laser", the driver "PDF" and the port
// "C:\OUT 1.PDF". out is written only when all three parts are found.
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
  // A value of 80 characters or more comes back with length 80 and is refused; a buffer of only 80
  // would return it cut to 79, and it would pass for whole.
  const int length = GetProfileString("windows", "device", "", value, sizeof value);
  if (length <= 0 || length >= kPrinterDeviceRoom || length >= room) return false;
  std::memcpy(out, value, static_cast<size_t>(length) + 1);
  return true;
}

// The pages come from g_printJob but the place from deviceValue, so pass the value the job was
// printed on, before another job starts.
PrintDelivery LastDelivery(LPCSTR deviceValue, bool homeAsTilde) {
  PrintDelivery out;
  out.pages = g_printJob.pageNumber > 0 ? g_printJob.pageNumber - 1 : 0;
  PrinterDeviceValue where;
  if (!ParsePrinterDevice(deviceValue, &where)) return out;
  out.file = strcasecmp(where.driver.c_str(), "PDF") == 0;
  out.place = out.file ? kvr::dos::ToHost(where.port.c_str()) : kvr::text::AnsiToUtf8(where.device);
  const char* home = std::getenv("HOME");
  const size_t homeLength = home ? std::strlen(home) : 0;
  // The slash test keeps a home of /home/ab from matching /home/abc, and the length test leaves
  // out a home of "/". With home /home/ab, /home/ab/X.PDF becomes ~/X.PDF.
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
  if (printed && !g_printJob.cancelled && delivery.pages > 0) {
    std::string body = delivery.PagesAndPlace();
    if (!delivery.request.empty()) body += ", request id is " + delivery.request;
    NotifyDesktop("Index printed", body.c_str());
  }
  return printed;
}

BOOL PrintIndexOn(LPCSTR deviceValue, const DEVMODE* init) {
  // The previous job's CleanUp may have left abortFlag set, which would make ABORTPROC abort this
  // job at once.
  g_printJob.abortFlag = 0;
  g_printJob.ended = false;
  g_printJob.cancelled = false;
  g_printJob.pageNumber = 0;
  g_printJob.previousCursor = SetCursor(LoadCursor(0, IDC_WAIT));

  PrinterDeviceValue device;
  const bool parsed = ParsePrinterDevice(deviceValue, &device);
  if (parsed && PrintWouldReplaceFolder(device)) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?Cannot print over a folder - %s", device.port.c_str());
    Report(g_messageBuffer, MB_ICONQUESTION);
    SetCursor(g_printJob.previousCursor);
    return FALSE;
  }
  g_printJob.printerDc = parsed ? CreateDC(device.driver.c_str(), device.device.c_str(), device.port.c_str(), init) : 0;
  if (!g_printJob.printerDc) {
    Report("?Can't Print.", MB_ICONQUESTION);
    SetCursor(g_printJob.previousCursor);
    return FALSE;
  }

  // Makes the modeless progress dialog act as a modal one; PRINTING or CleanUp enables the window
  // again.
  EnableWindow(g_shell.mainWindow, FALSE);
  // Without the progress dialog the job still prints; it just cannot be cancelled.
  g_printJob.printingProc = MakeProcInstance(PRINTING, g_shell.instance);
  g_printJob.progressDialog = CreateDialog(g_shell.instance, "PRINT", g_shell.mainWindow, g_printJob.printingProc);
  char text[kLineRoom + kNameRoom];
  std::snprintf(text, sizeof text, "Print - %s", FolderName());
  SetProgressText(IDC_PRINT_CAPTION, text);
  std::snprintf(text, sizeof text, "%s, %s, %s", device.device.c_str(), device.driver.c_str(), device.port.c_str());
  SetProgressText(IDC_PRINT_PRINTER, text);
  SetProgressText(IDC_PRINT_PAGE, "Page");

  g_printJob.abortProc = MakeProcInstance(ABORTPROC, g_shell.instance);
  const int installed = Escape(g_printJob.printerDc, SETABORTPROC, 0, g_printJob.abortProc, nullptr);
  if (installed <= 0)
    ReportEscape("SETABORTPROC", installed);
  else
    RunJob();
  CleanUp();
  return g_printJob.ended ? TRUE : FALSE;
}

BOOL PRINTING(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_GRAYED);
      return TRUE;
    case WM_COMMAND:
      g_printJob.abortFlag = 1;
      // The owner is enabled before the dialog goes, so that Windows can activate it rather than
      // another program's window.
      EnableWindow(GetParent(dialog), TRUE);
      DestroyWindow(dialog);
      g_printJob.progressDialog = 0;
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

// Runs a message loop during printing, which lets the progress dialog see a click on Cancel. FALSE
// tells GDI to abort the job.
BOOL ABORTPROC(HDC, int) {
  MSG msg;
  while (!g_printJob.abortFlag && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to take: the program's own loop ends on it after the job.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Going round again would fetch the WM_QUIT just posted, without end.
      break;
    }
    if (!g_printJob.progressDialog || !IsDialogMessage(g_printJob.progressDialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return g_printJob.abortFlag ? FALSE : TRUE;
}
