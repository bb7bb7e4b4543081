// Device contexts, fonts and text output for windows.
//
// A window's client area keeps its pixels between paints: a device context from
// BeginPaint or GetDC draws straight into them, so a click can invert a line
// outside WM_PAINT and a paint that does not erase draws over what was there.
// Text is Windows-1252 on this side.
#pragma once
#include "platform/types.h"
#include "platform/user.h"

using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
         (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF color) { return static_cast<BYTE>(color & 0xFF); }
constexpr BYTE GetGValue(COLORREF color) { return static_cast<BYTE>((color >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF color) { return static_cast<BYTE>((color >> 16) & 0xFF); }

// Stock objects
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int SYSTEM_FIXED_FONT = 16;

HGDIOBJ GetStockObject(int object);
// Returns the object of the same kind that was selected; 0 for a bad handle.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted (TRUE all the same).
BOOL DeleteObject(HGDIOBJ object);
// Copies the object's description (LOGFONT for a font, LOGBRUSH for a brush)
// into out, at most size bytes; returns the bytes copied, 0 for a bad handle.
int GetObject(HGDIOBJ object, int size, void* out);

inline constexpr int LF_FACESIZE = 32;

inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE OEM_CHARSET = 255;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;

// lfHeight < 0: the character height in pixels; > 0: the cell height
// (character height plus internal leading); 0: a default height.
struct LOGFONT {
  int lfHeight;
  int lfWidth;
  int lfEscapement;
  int lfOrientation;
  int lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  int lbHatch;
};

// 0 on failure.
HFONT CreateFontIndirect(const LOGFONT* font);
HBRUSH CreateSolidBrush(COLORREF color);

// tmPitchAndFamily bit 0 set means a variable-pitch font, as it always has.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;

struct TEXTMETRIC {
  int tmHeight;
  int tmAscent;
  int tmDescent;
  int tmInternalLeading;
  int tmExternalLeading;
  int tmAveCharWidth;
  int tmMaxCharWidth;
  int tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int tmOverhang;
  int tmDigitizedAspectX;
  int tmDigitizedAspectY;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // TRUE when the background is still to be erased
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
};

// Validates the window; erases the invalid area first when the invalidation asked for it.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
// A device context for drawing outside WM_PAINT; window 0 or a control gives
// one for measuring. Each must be released.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
// MAKELONG(width, height) of the first count characters in the selected font.
DWORD GetTextExtent(HDC dc, LPCSTR text, int count);
// The same for bytes of UTF-8 (a line of a Unicode text).
DWORD GetTextExtentUtf8(HDC dc, const char* utf8, int bytes);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Drawn opaque in the context's colours (black on white unless changed).
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
void InvertRect(HDC dc, const RECT* rect);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int DT_RASDISPLAY = 1;
int GetDeviceCaps(HDC dc, int index);
inline constexpr int DT_RASPRINTER = 2;

// ---------------------------------------------------------------------------
// Printers
//
// driver "PDF" (any case) writes a PDF file at the DOS path the port names;
// any other driver prints to the CUPS destination the device names. 0 when
// the destination does not exist or the port cannot take a file (a directory,
// a device). Text output, fonts and GetDeviceCaps work on a printer's context
// as on a window's, in the printer's pixels; its default font is the
// fixed-pitch font at 12 points.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void* initData);

// CreateDC's initialisation data for the PDF driver: the paper and its
// orientation, each used when its dmFields bit is set (the locale's paper,
// portrait, otherwise).
struct DEVMODE {
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
};
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr short DMORIENT_PORTRAIT = 1;
inline constexpr short DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1;
inline constexpr short DMPAPER_LEGAL = 5;
inline constexpr short DMPAPER_A4 = 9;
BOOL DeleteDC(HDC dc);

inline constexpr int NEWFRAME = 1;
inline constexpr int SETABORTPROC = 9;
inline constexpr int STARTDOC = 10;
inline constexpr int ENDDOC = 11;

// Escape results of 0 or less are failures.
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
inline constexpr int SP_USERABORT = -3;
inline constexpr int SP_OUTOFDISK = -4;

// The abort procedure: called between lines and once a page while a job
// runs; 0 asks for the job to stop (the page in hand is still finished).
using PRINTABORTPROC = BOOL (*)(HDC dc, int code);

// STARTDOC: data is the job name, count its length in bytes; NEWFRAME ends
// the page; ENDDOC ends the job. A PDF job's file appears (replacing any
// file of that name) only when ENDDOC succeeds. A job without a page sends
// nothing and writes no file.
int Escape(HDC dc, int escape, int count, LPCSTR data, void* out);
// SETABORTPROC.
int Escape(HDC dc, int escape, int count, PRINTABORTPROC proc, void* out);

// What the print system itself said: why the last CreateDC or ENDDOC on a
// CUPS destination failed, in CUPS's words ("Destination "X" is not accepting
// jobs."), empty when it gave no reason; and the job that the last ENDDOC
// handed to a CUPS destination: its id, with the destination's name as CUPS
// has it in `destination`, or 0 when the last job went to no queue.
LPCSTR PrinterFailureReason();
int PrinterJobId(char* destination, int room);
