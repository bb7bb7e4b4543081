// Windows, message boxes and the pieces of the window system that code without
// a window of its own still calls (the folder store sets the main window's
// scroll range, a crash report goes to the window with the focus).
//
// The functions are implemented by a backend chosen at link time: the console
// backend (no windows; a message box prints to standard error) for the core
// tests, the Qt backend for the program itself and for `kvr` (which starts Qt
// only to print, without a display). The console backend offers
// only MessageBox, SetScrollRange and GetFocus; everything below the first
// block needs the Qt backend.
//
// Text crosses this interface in Windows-1252, as the program keeps it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_TYPEMASK = 0x000F;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// caption nullptr: the default caption. Returns the button pressed.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

void SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
HWND GetFocus();

namespace kvr::ui {
// Backend hook behind MessageBox, after the test recorder has had its say.
int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
// The window a message box is owned by: the one asked for while it shows, else
// the dialog that has the focus, else the main window, so that a box never
// stands alone on the screen (a focus that went with its ended dialog).
HWND MessageBoxOwner(HWND asked);
// A message box where no window can show one: one line on standard error.
int ShowMessageOnConsole(LPCSTR text);
}  // namespace kvr::ui

// ---------------------------------------------------------------------------
// Handles and packing

using ATOM = WORD;
using HMENU = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HGDIOBJ = HANDLE;
using HBRUSH = HGDIOBJ;
using HDC = HANDLE;
using HHOOK = HANDLE;
using HTASK = HANDLE;
using HDROP = HANDLE;

constexpr WORD LOWORD(DWORD value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(DWORD value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return MAKELONG(low, high); }

struct POINT {
  int x;
  int y;
};

struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);

// Procedure instances are the procedures themselves here; the pair is kept so
// that callers read as they always have, and stays typed.
template <class Proc>
Proc MakeProcInstance(Proc proc, HINSTANCE) {
  return proc;
}
template <class Proc>
void FreeProcInstance(Proc) {}

// ---------------------------------------------------------------------------
// Messages

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SIZE
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SETCURSOR: low word of lParam
inline constexpr WORD HTCLIENT = 1;

// Mouse messages: wParam
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;

// WM_SYSCOMMAND
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Scroll-bar codes (wParam of WM_HSCROLL / WM_VSCROLL). The low word of lParam
// carries the thumb position for SB_THUMBPOSITION and SB_THUMBTRACK.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr int SB_BOTH = 3;

// Virtual keys
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_F7 = 0x76;
inline constexpr int VK_F8 = 0x77;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;

// Negative while the key is down (as of the message being handled).
short GetKeyState(int virtualKey);

// ---------------------------------------------------------------------------
// Window classes and windows

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr int CW_USEDEFAULT = -32768;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// lParam of WM_CREATE addresses one of these.
struct CREATESTRUCT {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
};

// 0 on failure (no procedure, no name, or the name is taken).
ATOM RegisterClass(const WNDCLASS* windowClass);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);

// A top-level window of a registered class. Menu 0 takes the class menu.
// WM_CREATE is sent before this returns; a procedure that answers -1 destroys
// the window and CreateWindow returns 0.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_DESTROY (after destroying the windows it owns); FALSE for no window.
BOOL DestroyWindow(HWND window);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// TRUE when the window was visible before.
BOOL ShowWindow(HWND window, int command);
// Paints at once (a sent WM_PAINT) when the window is visible and has an
// invalid area.
void UpdateWindow(HWND window);
// rect nullptr: the whole client area. erase: the background is filled with
// the class brush before WM_PAINT (through WM_ERASEBKGND).
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void ValidateRect(HWND window, const RECT* rect);

void SetWindowText(HWND window, LPCSTR text);
// Copies at most size - 1 characters; returns how many were copied.
int GetWindowText(HWND window, LPSTR out, int size);
int GetWindowTextLength(HWND window);

void GetClientRect(HWND window, RECT* rect);
void GetWindowRect(HWND window, RECT* rect);
// For a top-level window: the outer size of the window, menu bar and scroll
// bars included (the title bar and border belong to the desktop).
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
// TRUE when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
// A control's dialog, a dialog's owner; 0 for a top-level window.
HWND GetParent(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);

// Returns the window that had the focus.
HWND SetFocus(HWND window);
HWND GetActiveWindow();

// ---------------------------------------------------------------------------
// The message queue

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// FALSE when the message is WM_QUIT. Waits for the next message; WM_PAINT is
// made for a window with an invalid area when nothing else is waiting.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT flags);
// Posts WM_CHAR for a key that gives a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// ---------------------------------------------------------------------------
// Message-filter hooks

inline constexpr int WH_MSGFILTER = -1;
inline constexpr int MSGF_DIALOGBOX = 0;

// Only WH_MSGFILTER is offered: its procedure sees every key message that a
// modal dialog is about to process, with lParam addressing the MSG; a nonzero
// answer consumes the message. The newest hook is called first.
HHOOK SetWindowsHookEx(int hookType, HOOKPROC proc, HINSTANCE instance, HTASK task);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
HTASK GetCurrentTask();

// ---------------------------------------------------------------------------
// Dialogs and controls

inline constexpr DWORD DS_ABSALIGN = 0x0001;
inline constexpr DWORD DS_SYSMODAL = 0x0002;
inline constexpr DWORD DS_LOCALEDIT = 0x0020;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_NOIDLEMSG = 0x0100;

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;

inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_BLACKFRAME = 0x0007;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
// A path too long for the control loses characters before its last
// component, which stays whole ("C:\HOME\ANN\…\LETTERS"); the text itself is kept.
inline constexpr DWORD SS_PATHELLIPSIS = 0x8000;

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOREDRAW = 0x0004;
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_USETABSTOPS = 0x0080;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
inline constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

// Control messages (the 16-bit numbering, above WM_USER).
inline constexpr UINT EM_GETSEL = WM_USER + 0;
inline constexpr UINT EM_SETSEL = WM_USER + 1;  // lParam MAKELONG(start, end); end -1: to the end
inline constexpr UINT EM_LIMITTEXT = WM_USER + 21;  // wParam: most characters, 0 for no limit
inline constexpr UINT BM_GETCHECK = WM_USER + 0;
inline constexpr UINT BM_SETCHECK = WM_USER + 1;
inline constexpr UINT LB_ADDSTRING = WM_USER + 1;
inline constexpr UINT LB_INSERTSTRING = WM_USER + 2;
inline constexpr UINT LB_DELETESTRING = WM_USER + 3;
inline constexpr UINT LB_RESETCONTENT = WM_USER + 5;
inline constexpr UINT LB_SETSEL = WM_USER + 6;  // wParam select, lParam index (-1: all)
inline constexpr UINT LB_SETCURSEL = WM_USER + 7;
inline constexpr UINT LB_GETSEL = WM_USER + 8;
inline constexpr UINT LB_GETCURSEL = WM_USER + 9;
// lParam addresses a buffer of at least LB_GETTEXTLEN + 1 bytes.
inline constexpr UINT LB_GETTEXT = WM_USER + 10;
inline constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
inline constexpr UINT LB_GETCOUNT = WM_USER + 12;
inline constexpr UINT LB_SELECTSTRING = WM_USER + 13;
inline constexpr UINT LB_DIR = WM_USER + 14;  // wParam DDL_* flags, lParam the file spec
inline constexpr UINT LB_GETTOPINDEX = WM_USER + 15;
inline constexpr UINT LB_FINDSTRING = WM_USER + 16;
inline constexpr UINT LB_GETSELCOUNT = WM_USER + 17;
inline constexpr UINT LB_GETSELITEMS = WM_USER + 18;  // wParam most items, lParam an int array
inline constexpr UINT LB_SETTOPINDEX = WM_USER + 24;

// The program's own messages, beyond the 16-bit set: Unicode text where no
// folder stores it (a document's text in View, the search pattern, a host path).
// As LB_ADDSTRING, the line in UTF-8, shown with every character (LB_GETTEXT
// gives it in Windows-1252, '_' for each character the code page lacks).
inline constexpr UINT LB_ADDSTRINGUTF8 = WM_USER + 60;
// wParam TRUE: the edit takes any character, not only those a folder stores.
inline constexpr UINT EM_TAKEANYTEXT = WM_USER + 61;
// A control's text in UTF-8: WM_GETTEXTUTF8 as WM_GETTEXT (wParam room, lParam
// buffer), WM_SETTEXTUTF8 as WM_SETTEXT (an edit or a static text).
inline constexpr UINT WM_GETTEXTUTF8 = WM_USER + 62;
inline constexpr UINT WM_SETTEXTUTF8 = WM_USER + 63;

inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT LB_ERRSPACE = -2;
// A list box holds at most this many items (its indices are 16-bit).
inline constexpr int kListBoxCapacity = 32767;

// Notification codes: WM_COMMAND wParam = control id, lParam = MAKELONG(control, code).
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;

namespace kvr::ui {

enum class DialogItemKind {
  LeftText,     // static, left-aligned
  CentredText,  // static, centred
  RightText,    // static, right-aligned
  Edit,         // single line; ES_AUTOHSCROLL lets the text outgrow the box
  PushButton,
  DefaultPushButton,
  CheckBox,  // plain: a click sends BN_CLICKED and leaves the mark alone
  ListBox,   // LBS_SORT, LBS_NOTIFY, LBS_MULTIPLESEL, LBS_EXTENDEDSEL, WS_VSCROLL
  BlackFrame,
  Icon,  // text names a registered icon
};

// Positions and sizes in dialog units. style holds the bits beyond the kind
// (WS_TABSTOP, WS_BORDER, WS_DISABLED, ES_*, LBS_*); WS_CHILD and WS_VISIBLE
// are implied.
struct DialogItem {
  int id;
  DialogItemKind kind;
  const char* text;  // nullptr: empty
  int x, y, cx, cy;
  DWORD style;
};

struct DialogTemplate {
  const char* name;
  DWORD style;
  int x, y, cx, cy;
  const char* caption;   // nullptr: none
  const char* fontName;  // nullptr: the system font
  int fontSize;          // points
  std::vector<DialogItem> items;  // template order is tab order
};

// The template is copied; a name registered again replaces the older one.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);

struct MenuItem {
  enum class Kind { Command, Separator, Popup };
  Kind kind;
  UINT id;
  const char* text;
  std::vector<MenuItem> items;  // a popup's items
};
inline MenuItem MenuCommand(UINT id, const char* text) { return {MenuItem::Kind::Command, id, text, {}}; }
inline MenuItem MenuSeparator() { return {MenuItem::Kind::Separator, 0, nullptr, {}}; }
inline MenuItem MenuPopup(const char* text, std::vector<MenuItem> items) {
  return {MenuItem::Kind::Popup, 0, text, std::move(items)};
}

// Top-level commands are actions on the menu bar itself.
struct MenuResource {
  const char* name;
  std::vector<MenuItem> items;
};
void RegisterMenu(const MenuResource& menu);

// A 32x32 monochrome cursor: AND and XOR masks, one bit a pixel, rows of four
// bytes, most significant bit leftmost (AND 1 XOR 0 transparent, 0 0 black,
// 0 1 white, 1 1 inverted).
struct CursorImage {
  BYTE andMask[128];
  BYTE xorMask[128];
  int hotX;
  int hotY;
};
void RegisterCursor(const char* name, const CursorImage& image);

// width x height pixels, 0xAARRGGBB, rows from the top.
struct IconImage {
  int width;
  int height;
  std::vector<DWORD> pixels;
};
void RegisterIcon(const char* name, const IconImage& image);

// Creates the application object (unless one exists, as in tests) and returns
// the program's instance handle.
HINSTANCE Startup(int& argc, char** argv);
// The same for a program without a display (kvr print): windows exist but are
// never shown, and message boxes go to standard error.
HINSTANCE StartupHeadless(int& argc, char** argv);
bool Headless();
HINSTANCE Instance();

// A program that runs one copy: the copy that runs listens at socketPath and
// brings `window` forward (restored, raised, active) when a later start asks;
// the server goes with the window. A name the later start hands over goes to
// `open` after that, unless a modal dialog is up. False when it cannot listen.
bool ListenForRaise(const char* socketPath, HWND window, void (*open)(const char* name) = nullptr);
// A later start asks the copy listening at socketPath to bring its window
// forward and, when name is not empty, to open it; false when no copy
// answers within a second.
bool AskToRaise(const char* socketPath, const char* name = nullptr);

}  // namespace kvr::ui

// Returns the EndDialog result; -1 when the template is unknown.
int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
// Modeless; shown when the template has WS_VISIBLE. 0 when the template is unknown.
HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                       LPARAM param);
void EndDialog(HWND dialog, int result);
BOOL IsDialogMessage(HWND dialog, MSG* msg);

// Copies at most size - 1 characters; returns how many were copied.
UINT GetDlgItemText(HWND dialog, int id, LPSTR out, int size);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Dialog units to pixels in the dialog's font.
void MapDialogRect(HWND dialog, RECT* rect);

// ---------------------------------------------------------------------------
// Menus

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;

HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
HMENU GetMenu(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
// Returns the item's previous state (MF_ENABLED, MF_GRAYED), -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);

// ---------------------------------------------------------------------------
// Scroll bars of a top-level window (SB_HORZ, SB_VERT). A bar whose range is
// empty (min == max) is hidden.

void GetScrollRange(HWND window, int bar, int* minPos, int* maxPos);
// Returns the previous position; the new one is held within the range.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);

// ---------------------------------------------------------------------------
// Cursors and icons. Standard names are "#number" resource names.

inline constexpr LPCSTR IDC_ARROW = "#32512";
inline constexpr LPCSTR IDC_IBEAM = "#32513";
inline constexpr LPCSTR IDC_WAIT = "#32514";
inline constexpr LPCSTR IDC_CROSS = "#32515";
inline constexpr LPCSTR IDI_APPLICATION = "#32512";

// instance 0: a standard cursor; otherwise one registered by name. 0 when unknown.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// Returns the cursor that was showing.
HCURSOR SetCursor(HCURSOR cursor);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);

// ---------------------------------------------------------------------------
// Dialog directory lists

inline constexpr UINT DDL_READWRITE = 0x0000;
inline constexpr UINT DDL_READONLY = 0x0001;
inline constexpr UINT DDL_HIDDEN = 0x0002;
inline constexpr UINT DDL_SYSTEM = 0x0004;
inline constexpr UINT DDL_DIRECTORY = 0x0010;
inline constexpr UINT DDL_ARCHIVE = 0x0020;
inline constexpr UINT DDL_DRIVES = 0x4000;
// The program's own: files named with letters the code page lacks are listed
// too, shown with their letters, under stand-in names (kvr::dos::TakeOutsideSourceName).
inline constexpr UINT DDL_ANYNAME = 0x2000;
inline constexpr UINT DDL_EXCLUSIVE = 0x8000;

// pathSpec (DOS form): an optional directory and a file pattern. The directory
// becomes the current one, the list box gets the matching files (and the
// subdirectories as [name] and drives as [-x-] when asked), the static control
// the full DOS path of the directory. pathSpec is left holding the pattern.
// 0 when the directory cannot be entered; nothing changes then.
int DlgDirList(HWND dialog, LPSTR pathSpec, int listBoxId, int staticPathId, UINT fileTypes);
// The selected entry: "name\" for a directory, "x:" for a drive (TRUE), the
// file name otherwise (FALSE). out needs room for 128 bytes.
BOOL DlgDirSelect(HWND dialog, LPSTR out, int listBoxId);
// The same with the room given; an entry that does not fit gives "" and FALSE.
BOOL DlgDirSelectEx(HWND dialog, LPSTR out, int room, int listBoxId);

// ---------------------------------------------------------------------------
// Files dropped from a file manager

void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFF (or -1): the number of files. Otherwise copies file index's path
// (DOS form, as the DOS view puts a name from outside) and returns its length;
// out nullptr gives the length alone. A path that does not fit in size - 1
// characters, or that the DOS view cannot carry, is not copied: out is "" and
// 0 returned.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR out, UINT size);
// File index's path as the host gave it (UTF-8, like every name from outside),
// for the DOS view's own checks and for messages that name it; "" when there
// is no such file.
std::string DragQueryHostPath(HDROP drop, UINT index);
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// The program file's path in DOS form; 0 (and out "") when it does not fit.
int GetModuleFileName(HINSTANCE instance, LPSTR out, int size);

// ---------------------------------------------------------------------------
// Desktop notifications
//
// Tells the user something finished, as desktop programs do: a notification
// (summary in bold, body under it) through the desktop's notification server
// on the session bus. Nothing happens where no such server runs. Returns at
// once; nothing waits for the server.
void NotifyDesktop(LPCSTR summary, LPCSTR body);

// ---------------------------------------------------------------------------
// Reading windows aloud
//
// Screen readers and other assistive tools see every window through the
// desktop's accessibility bus. Dialog controls speak for themselves; a frame
// whose client area the program paints says what it shows through one of
// these, which the program owns and keeps alive while it is registered.
// Text is Windows-1252, as everywhere in this interface.
namespace kvr::ui {

class ClientTable {
 public:
  virtual ~ClientTable() = default;
  // What the table is (the folder shown); "" for nothing open.
  virtual std::string Name() const = 0;
  virtual int Rows() const = 0;
  // The headings of the columns shown, left to right.
  virtual std::vector<std::string> Headings() const = 0;
  virtual std::string Cell(int row, int column) const = 0;
  // The selected row, which is also the one the keyboard moves from; -1 for none.
  virtual int SelectedRow() const = 0;
  // Where a cell shows in the client area; false while it is scrolled out of sight.
  virtual bool CellRect(int row, int column, RECT* rect) const = 0;
  // What the eye sees of a row besides its text (a document drawn as
  // deleted), said after each of its cells; "" for nothing.
  virtual std::string RowNote(int) const { return ""; }
};

// table nullptr: the client area is read as a plain pane again.
void SetClientTable(HWND frame, const ClientTable* table);
// Call after the table's rows, columns or selection may have changed (a paint,
// a click, a key); tools hear of what did change, and nothing when nothing did.
void ClientTableChanged(HWND frame);

// A list box whose lines are laid out in columns of fixed widths (in
// characters), read as a table with these headings. Empty: a plain list.
struct ListColumn {
  std::string heading;
  int width;
};
void SetListBoxColumns(HWND listBox, const std::vector<ListColumn>& columns);

}  // namespace kvr::ui
