#include "print/print_index.h"

#include <cstdio>
#include <cstring>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/profile.h"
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
void FormatHeader(char* out, size_t room) {
  const std::time_t now = g_print.now ? g_print.now() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::snprintf(out, room, "KVR %d.%d     FOLDER - %s   %02d/%02d/%02d %02d:%02d:%02d     Page %d", g_shell.versionMajor,
                g_shell.versionMinor, FolderName(), local.tm_mon + 1, local.tm_mday, local.tm_year % 100, local.tm_hour,
                local.tm_min, local.tm_sec, g_print.pageNumber);
}

// One page: the header, the headings, then documents from the job's place on.
void PrintPage(const char* heading) {
  char text[kLineRoom + kNameRoom];
  std::snprintf(text, sizeof text, "Page %d", g_print.pageNumber);
  SetProgressText(IDC_PRINT_PAGE, text);

  SelectObject(g_print.printerDc, g_print.boldFont);
  FormatHeader(text, sizeof text);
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

// Steps 8 to 13: fonts, the document and its pages.
void RunJob() {
  TEXTMETRIC metrics{};
  GetTextMetrics(g_print.printerDc, &metrics);
  g_print.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  LOGFONT font{};
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof font, &font);
  font.lfHeight = metrics.tmHeight;
  font.lfWeight = FW_BOLD;
  g_print.boldFont = CreateFontIndirect(&font);
  font.lfWeight = FW_NORMAL;
  if (g_print.boldFont) g_print.normalFont = CreateFontIndirect(&font);
  if (!g_print.boldFont || !g_print.normalFont) {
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
  char heading[kLineRoom];
  BuildHeadingLine(g_settingsWord, heading, sizeof heading);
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

int PrintIndex() {
  char device[kPrinterDeviceRoom];
  if (!ReadPrinterDevice(device, sizeof device)) device[0] = '\0';
  return PrintIndexOn(device);
}

BOOL PrintIndexOn(LPCSTR deviceValue) {
  g_print.abortFlag = 0;
  g_print.ended = false;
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
  g_print.printerDc = parsed ? CreateDC(device.driver.c_str(), device.device.c_str(), device.port.c_str(), nullptr) : 0;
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
