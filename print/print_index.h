// Printing the folder index: every document of the open folder, in list
// order, in the columns the settings word shows, with a page header and the
// column headings on every page, under a progress dialog whose Cancel stops
// the job after the page in hand.
#pragma once
#include <ctime>
#include <string>

#include "platform/gdi.h"
#include "platform/user.h"

// The private message the progress dialog takes its texts by: wParam names
// the static control (or the caption), lParam points to the text.
inline constexpr UINT WM_PRINTTEXT = 5001;

inline constexpr int kPrinterDeviceRoom = 80;  // the "device" value: 79 characters
inline constexpr int kPrintLeftEdge = 150;

// The state of the job in hand, for the length of the job.
struct PrintJobState {
  WORD abortFlag = 0;  // 1 once the user cancels; PRINTING sets it
  HDC printerDc = 0;
  HFONT boldFont = 0;
  HFONT normalFont = 0;
  HFONT firstFont = 0;  // the font the context had at the start
  HWND progressDialog = 0;
  DLGPROC printingProc = nullptr;
  PRINTABORTPROC abortProc = nullptr;
  int lineHeight = 0;
  int linesPerPage = 0;
  int pageNumber = 0;
  HGLOBAL next = 0;  // the next DocumentRecord to print: the job's own place
  HCURSOR previousCursor = 0;
  bool ended = false;  // ENDDOC succeeded
  bool cancelled = false;  // the user had cancelled when the document ended
  // The clock the page header reads; tests set their own.
  std::time_t (*now)() = nullptr;
};
extern PrintJobState g_printJob;

// The parts of a "device" value: the name up to the first ',', then the
// driver and the port, separated by runs of ',' and ' '. The port is the
// rest of the value, blanks inside it kept, so that a file name with blanks
// is not cut short. False when a part is missing.
struct PrinterDeviceValue {
  std::string device;
  std::string driver;
  std::string port;
};
bool ParsePrinterDevice(LPCSTR value, PrinterDeviceValue* out);

// The "device" value of the profile's section "windows" (the host's default
// printer where the profile names none); false when there is none or it does
// not fit in kPrinterDeviceRoom - 1 characters.
bool ReadPrinterDevice(char* out, int room);

// Where the last job went, as the user is told: its pages, and the place,
// a PDF's host path (the home directory as "~" when asked) or the CUPS
// destination, with the request id CUPS gave the job ("KVRPDF-16") if any.
struct PrintDelivery {
  int pages = 0;
  bool file = false;
  std::string place;
  std::string request;
  // "38 pages to ~/KVR-INDEX.PDF", "1 page on KVRPDF".
  std::string PagesAndPlace() const {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages") + (file ? " to " : " on ") + place;
  }
};
PrintDelivery LastDelivery(LPCSTR deviceValue, bool homeAsTilde);

// The Print command. A job that printed pages ends with a desktop
// notification of where it went.
int PrintIndex();
// The job itself, on the device the value names, with the device's
// initialisation data (none for the Print command). TRUE when ENDDOC succeeded.
BOOL PrintIndexOn(LPCSTR deviceValue, const DEVMODE* init = nullptr);

BOOL PRINTING(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ABORTPROC(HDC dc, int code);
