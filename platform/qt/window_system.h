// What the Qt sources of the window system share among themselves. Qt types
// are only named here; the sources that use them include Qt.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi.h"
#include "platform/user.h"

class QCursor;
class QFont;
class QFontMetrics;
class QImage;
class QKeyEvent;
class QPainter;
class QPixmap;
class QString;
class QWidget;

namespace kvr::qt {

struct PrinterDevice;

enum class WindowKind { Frame, Dialog, Control };
enum class ControlKind { Static, Edit, PushButton, CheckBox, ListBox, BlackFrame, Icon };

struct ScrollBarState {
  int min = 0;
  int max = 100;
  int pos = 0;
};

// One window of any kind. Held by the window table; a pointer to it is good
// only until the next call into the program (a procedure may destroy it), so
// code looks a window up again by handle after every such call.
struct Window {
  HWND handle = 0;
  WindowKind kind = WindowKind::Frame;
  bool destroyed = false;

  // Frames: the class; dialogs: the dialog procedure.
  WNDPROC wndProc = nullptr;
  DLGPROC dlgProc = nullptr;
  UINT classStyle = 0;
  HCURSOR classCursor = 0;
  HBRUSH background = 0;

  QWidget* widget = nullptr;  // the top-level widget, or the control
  QWidget* client = nullptr;  // frames: the client area; others: widget

  HWND parent = 0;  // controls: their dialog
  HWND owner = 0;   // dialogs and frames: the owner window
  int id = 0;
  DWORD style = 0;
  ControlKind control = ControlKind::Static;
  std::string text;  // Windows-1252: caption, static text, button label
  std::string shownUtf8;  // a static text set in UTF-8 (WM_SETTEXTUTF8), as shown; else empty
  bool enabled = true;
  int modalDisabled = 0;  // modal dialogs over this window

  // Frames
  ScrollBarState bars[2];
  HMENU menu = 0;
  HMENU systemMenu = 0;
  bool closeGrayed = false;
  bool shownNormal = false;      // shown other than minimized at least once
  bool minimizePending = false;  // minimized before that; done once messages run
  bool acceptFiles = false;
  bool invalid = false;
  bool eraseNeeded = false;
  RECT invalidRect = {0, 0, 0, 0};  // bounding rectangle of the invalid area
  int openDcs = 0;
  int paintsOpen = 0;                 // BeginPaint without its EndPaint yet
  bool resizedWhilePainting = false;  // the client area changed size meanwhile

  // Dialogs
  std::string templateName;
  bool modal = false;
  bool ended = false;
  bool shown = false;
  int result = 0;
  int defaultButtonId = 0;
  int baseUnitX = 8;  // average character width
  int baseUnitY = 16;  // character height
  HFONT font = 0;      // 0: the system font
  std::vector<HWND> controls;  // template order

  // List boxes
  bool quietSelection = false;  // selection changed by a message, not the user

  // Static texts: the controls this text names for screen readers.
  std::vector<HWND> names;
};

// --- the window table (window_table.cpp)

Window* FindWindow(HWND handle);  // nullptr for none or destroyed
Window& NewWindow(WindowKind kind);
// Takes the window out of the table at once; its widget is hidden now and
// deleted once no call into the program is running.
void RetireWindow(HWND handle);
void RegisterWidget(const QWidget* widget, HWND handle);
void ForgetWidget(const QWidget* widget);
// The window a widget (or its nearest registered ancestor) belongs to; 0 if none.
HWND HandleOfWidget(const QWidget* widget);
// Gives the focus that the program asked for while the dialog was still
// hidden (in WM_INITDIALOG) now that it shows; Qt would otherwise give it to
// the first control that takes the focus.
void GiveAskedFocus(HWND dialog);
std::vector<HWND> AllWindows();
// Deletes retired widgets when it is safe.
void Reap();

// Calls into the program (procedures, hooks) run inside one of these, so that
// nothing they might be using is deleted under them.
class ProgramCall {
 public:
  ProgramCall();
  ~ProgramCall();
  ProgramCall(const ProgramCall&) = delete;
  ProgramCall& operator=(const ProgramCall&) = delete;
};
int ProgramCallDepth();

// --- the message queue (message_loop.cpp)

void PostInput(const MSG& msg);
// Waits (when wait) until a message is there or stop() says so. TRUE with a
// message; for WM_QUIT msg->message is WM_QUIT.
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait,
                 bool (*stop)(void*), void* context);
// The message-filter hooks; TRUE when one consumed the message.
bool CallMessageFilter(MSG* msg, int code);
void NoteKeyEvent(const QKeyEvent* event);
int VirtualKeyOf(int qtKey);
// lParam of a key message: repeat 1, the character in the scan-code field.
LPARAM KeyLParam(const QKeyEvent* event, bool release);
void ProcessQtEvents();

// --- frames (app_window.cpp)

LRESULT FrameDefault(Window& w, UINT message, WPARAM wParam, LPARAM lParam);
// A frame that needs WM_PAINT, or 0.
HWND NextWindowToPaint(HWND filter);
QImage* ClientSurface(HWND frame);
// The surface was drawn on outside Qt's paint event; show it.
void SurfaceChanged(HWND frame);
void ApplyPendingResize(HWND frame);
void ScrollBarReleased(HWND frame, int bar);
bool ScrollBarShown(HWND frame, int bar);
void TriggerScrollAction(HWND frame, int bar, int code);
void DragScrollThumb(HWND frame, int bar, int pos);
bool TriggerMenuCommand(HWND frame, UINT id);
void DestroyFrameWidgets(Window& w);

// --- menus (menus.cpp)

HMENU LoadMenuResource(LPCSTR name);
// The frame's menu bar widget for menu; nullptr when there is no such menu.
QWidget* CreateMenuBar(HWND frame, HMENU menu);
// Drops the menus a window owns as it is destroyed.
void ForgetMenusOf(HWND window);

// --- dialogs and controls (dialog_box.cpp)

LRESULT DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<HWND> OpenDialogs();  // in the order they were shown
void ForgetOpenDialog(HWND dialog);
void EnsureInputFilter();

// --- directory lists (dialog_directory.cpp)

// Fills a list box from the current directory as LB_DIR does: the files
// pattern matches, then (as fileTypes asks) subdirectories and drives.
// Returns the index of the last line added, or LB_ERR.
int FillDirectoryList(HWND listBox, const std::string& pattern, UINT fileTypes);

// --- GDI (gdi_device.cpp)

bool FontOfObject(HFONT font, QFont* out);
// A font object for a Qt font (a dialog's template font).
HFONT FontHandleFor(const QFont& font);
// Average character width (of the letters) and height, the base of dialog units.
void DialogBaseUnits(const QFont& font, int* x, int* y);
COLORREF BrushColor(HBRUSH brush, bool* isNull);
void ReleaseWindowDcs(HWND window);
bool FailFontCreationNow();
// A font from a description, past the font fault injector (the platform's own fonts).
HFONT MakeFont(const LOGFONT& font);
// A context that draws on a printer; it owns the device and its default font.
HDC NewPrinterDc(PrinterDevice* device, HFONT defaultFont);
PrinterDevice* PrinterOfDc(HDC dc);
// Forgets the context; its device and default font go to the caller.
void EndPrinterDc(HDC dc, PrinterDevice** device, HFONT* defaultFont);

// --- printers (printer_device.cpp)

// The painter on the page in hand, starting a page when none is; nullptr
// outside a document.
QPainter* PrinterPage(PrinterDevice* device);
// A line is out: the abort procedure gets its turn.
void PrinterLineDone(PrinterDevice* device, HDC dc);
bool PrinterCaps(PrinterDevice* device, int index, int* value);

// --- cursors and icons (cursor_icon.cpp)

bool IconPixmap(HICON icon, QPixmap* out);
HCURSOR CurrentCursor();

// --- message boxes (message_box.cpp)

// Presses the button of the message box now open; FALSE when none is open.
bool AnswerOpenMessageBox(int button);
// The message box now open, or nullptr.
QWidget* OpenMessageBox();

// --- what assistive tools see (accessibility.cpp)

// The widget of a frame, its client area or a list box is known to the window
// table: from now on the tools see it as the program's (a frame, a table).
void AdoptAccessible(QWidget* widget);
// The table a client area or a list box shows may have changed: the tools
// hear of what did.
void AccessibleTableChanged(QWidget* widget);
void ForgetAccessibleTable(HWND window);
// A list box's lines changed (added, removed, reset).
void ListBoxContentChanged(HWND listBox);

// --- watching the window system (the test support plays the user through this)

class UiObserver {
 public:
  virtual ~UiObserver() = default;
  virtual void DialogCreated(HWND dialog, const std::string& templateName, bool modal) = 0;
  virtual void DialogShown(HWND dialog) = 0;
  virtual void DialogEnded(HWND dialog, int result) = 0;
  // A message box shown on screen; returns the button to press, 0 for none.
  virtual int MessageBoxShown(HWND owner, const std::string& text, const std::string& caption,
                              UINT flags) = 0;
  // Nothing is waiting. Returns TRUE when it did something (played a step).
  virtual bool Idle(bool wouldBlock) = 0;
};
void SetUiObserver(UiObserver* observer);
UiObserver* Observer();

// ASCII upper case: resource, class and template names compare without case.
std::string Upper(std::string s);

// Windows-1252 <-> QString at the widget boundary (through kvr::text only).
QString FromAnsi(std::string_view ansi);
// The bell, as an edit sounds it for a character it does not take; counted for tests.
void Beep();
int BeepsSoFar();
// The text of the last tooltip an edit showed for a character it refused.
std::string LastRefusal();
std::string ToAnsi(const QString& text);
// What a control with SS_PATHELLIPSIS shows of path in width pixels.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace kvr::qt
