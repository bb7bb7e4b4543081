// Test support for the window system: plays the user in dialogs, records what
// windows painted and how their scroll bars were set, and sends clicks and keys
// to the main window through the same widgets a user would touch. Only tests
// include this.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/user.h"

namespace kvr::test {

// --- display lists

struct DrawOp {
  enum class Kind { Text, Invert, Fill };
  Kind kind = Kind::Text;
  // Text: the characters (Windows-1252), where they start, the selected font
  // and colours. rect is the cell the text covers.
  std::string text;
  int x = 0;
  int y = 0;
  std::string face;
  bool italic = false;
  int weight = 0;
  COLORREF color = 0;
  COLORREF background = 0;
  bool opaque = true;
  RECT rect{0, 0, 0, 0};  // Invert and Fill: the rectangle
};

// One device context from BeginPaint (or GetDC) to EndPaint (ReleaseDC).
struct PaintRecord {
  HWND window = 0;       // 0 for a context that only measures
  bool beginPaint = false;
  bool erased = false;   // the background was filled before the paint
  RECT paintRect{0, 0, 0, 0};
  std::vector<DrawOp> ops;

  std::vector<DrawOp> Texts() const;
  std::vector<std::string> TextStrings() const;
  std::vector<RECT> Inverts() const;
};

// While one exists, every device context's drawing is recorded.
class PaintRecorder {
 public:
  PaintRecorder();
  ~PaintRecorder();
  PaintRecorder(const PaintRecorder&) = delete;
  PaintRecorder& operator=(const PaintRecorder&) = delete;

  const std::vector<PaintRecord>& paints() const { return paints_; }
  // The WM_PAINT contexts of one window, oldest first.
  std::vector<PaintRecord> PaintsOf(HWND window) const;
  // The newest WM_PAINT context of the window; an empty record when none.
  PaintRecord LastPaint(HWND window) const;
  void Clear() { paints_.clear(); }

  // Used by the device contexts.
  int Begin(HWND window, bool beginPaint, RECT paintRect);
  void Add(int record, DrawOp op);
  void MarkErased(int record, bool erased);

 private:
  std::vector<PaintRecord> paints_;
};
PaintRecorder* ActivePaintRecorder();

// --- scroll bars

struct ScrollCall {
  HWND window;
  int bar;
  bool range;  // SetScrollRange (min, max) or SetScrollPos (pos)
  int min;
  int max;
  int pos;
};

class ScrollRecorder {
 public:
  ScrollRecorder();
  ~ScrollRecorder();
  ScrollRecorder(const ScrollRecorder&) = delete;
  ScrollRecorder& operator=(const ScrollRecorder&) = delete;

  const std::vector<ScrollCall>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  void Record(const ScrollCall& call) { calls_.push_back(call); }

 private:
  std::vector<ScrollCall> calls_;
};
ScrollRecorder* ActiveScrollRecorder();

// --- dialogs played from a script

// The steps of one opening of a dialog, played one at a time whenever the
// dialog's loop has nothing else to do. Every step goes through the widgets,
// so the dialog procedure sees what a user's action would send it.
class DialogScript {
 public:
  struct Step {
    enum class Kind { Type, TypeHost, Paste, Click, Key, SelectItem, DoubleClickItem, Look, Close, WaitUntil };
    Kind kind;
    int id = 0;
    std::string text;
    int virtualKey = 0;
    bool shift = false;
    bool control = false;  // a click with Ctrl held
    int index = 0;
    std::function<void(HWND)> look;
    std::function<bool(HWND)> ready;
  };

  // Focuses the edit, selects its text and types text key by key (Windows-1252).
  DialogScript& Type(int id, std::string text);
  // The same with host text (UTF-8), one character a key, as a keyboard
  // layout or an input method delivers them, after what the edit holds.
  DialogScript& TypeHost(int id, std::string utf8);
  // Host text (UTF-8) put on the clipboard and pasted at the end of the edit.
  DialogScript& Paste(int id, std::string utf8);
  // A click on a push button or check box.
  DialogScript& Click(int id);
  // A key pressed and released where the focus is; hooks see it first.
  DialogScript& Key(int virtualKey, bool shift = false);
  // A click on a list box item (toggles it in a multiple-selection box).
  DialogScript& SelectItem(int listBoxId, int index);
  DialogScript& DoubleClickItem(int listBoxId, int index);
  // A click with Ctrl held: in a single-selection box, on the selected item,
  // it takes the selection away.
  DialogScript& ControlClickItem(int listBoxId, int index);
  // Calls look with the dialog, to check it at this point of the script.
  DialogScript& Look(std::function<void(HWND dialog)> look);
  // The title bar's close button.
  DialogScript& Close();
  // Waits (playing nothing) until ready says the dialog is ready for the next step.
  DialogScript& WaitUntil(std::function<bool(HWND dialog)> ready);

  std::deque<Step>& steps() { return steps_; }

 private:
  DialogScript& TextStep(Step::Kind kind, int id, std::string text);
  std::deque<Step> steps_;
};

struct OpenedDialog {
  std::string templateName;
  HWND dialog = 0;
  bool modal = true;
  bool shown = false;     // false: it ended while being set up
  bool ended = false;
  int result = 0;
  bool scripted = false;  // a script was waiting for it
  // The script ran out (or there was none) while the dialog waited for the
  // user: it was cancelled as Escape would, then ended with -1 if that did not end it.
  bool abandoned = false;
};

struct ShownMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
  int answer;
};

// While one exists, dialogs run from scripts and are recorded, message boxes
// that reach the screen are answered, and a loop that would wait for a user
// who is not there does not hang: a modal dialog left without steps is
// cancelled, and the program's own loop gets WM_QUIT once its idle steps are
// used up.
class UiScript {
 public:
  UiScript();
  ~UiScript();
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // The script for the next opening of the template that is shown (a dialog
  // that ends while being set up leaves the script for the next one).
  DialogScript& When(const std::string& templateName);
  // Answers for message boxes shown on screen, in order; without one, a box
  // gets its Escape answer (Cancel, No, or OK).
  void AnswerMessageBox(int button) { boxAnswers_.push_back(button); }
  // The next box is answered by a key (VK_RETURN, VK_ESCAPE) pressed in it.
  void AnswerMessageBoxWithKey(int virtualKey) { boxAnswers_.push_back(kKeyAnswer | virtualKey); }
  static constexpr int kKeyAnswer = 0x10000;
  // Steps for the program's own message loop, run one at a time when it waits.
  void WhenIdle(std::function<void()> step) { idle_.push_back(std::move(step)); }

  const std::vector<OpenedDialog>& dialogs() const { return dialogs_; }
  std::vector<std::string> OpenedNames() const;
  const std::vector<ShownMessageBox>& messageBoxes() const { return boxes_; }
  // Steps that could not be played (no such control, wrong kind of control).
  const std::vector<std::string>& problems() const { return problems_; }
  // Scripts queued with When that no dialog took.
  int UnusedScripts() const;
  bool stalled() const { return stalled_; }

  // Used by the window system.
  void Created(HWND dialog, const std::string& templateName, bool modal);
  void Shown(HWND dialog);
  void Ended(HWND dialog, int result);
  int BoxShown(HWND owner, const std::string& text, const std::string& caption, UINT flags);
  bool Idle(bool wouldBlock);

 private:
  struct Pending {
    std::string templateName;
    DialogScript script;
  };
  struct Playing {
    HWND dialog;
    DialogScript script;
    int stalls = 0;
  };
  OpenedDialog* Record(HWND dialog);
  void Play(HWND dialog, DialogScript::Step& step);

  std::deque<Pending> pending_;
  std::vector<Playing> playing_;
  std::vector<OpenedDialog> dialogs_;
  std::deque<int> boxAnswers_;
  std::vector<ShownMessageBox> boxes_;
  std::deque<std::function<void()>> idle_;
  std::vector<std::string> problems_;
  bool stalled_ = false;
  void* observer_ = nullptr;
};

// --- the main window, as a user works it

// Dispatches every waiting message (paints included) as the program's loop would.
// Returns FALSE when WM_QUIT came out (it is posted again for the program's loop).
BOOL PumpMessages();
void ClickClient(HWND window, int x, int y, bool shift = false);
// The mouse moving over a window: a frame's client area or a dialog's control
// (its own coordinates); the window under it gets WM_SETCURSOR.
void MoveMouse(HWND window, int x, int y);
void DoubleClickClient(HWND window, int x, int y);
void PressKey(HWND window, int virtualKey, bool shift = false);
// The mouse wheel over the client area, notches away from the user (up)
// when positive; with Shift held when asked.
void TurnWheel(HWND window, int notches, bool shift = false);
// Opens the menu that holds the command (if it is in a popup) and chooses it.
// FALSE when the window has no enabled item with that number.
BOOL ChooseMenuCommand(HWND window, UINT id);
// A click on an arrow or the page area (SB_LINEUP .. SB_PAGEDOWN), or SB_TOP,
// SB_BOTTOM; followed by SB_ENDSCROLL as the mouse lets go.
void ScrollBarClick(HWND window, int bar, int code);
void DragScrollThumb(HWND window, int bar, int pos);
BOOL ScrollBarShown(HWND window, int bar);
// Sizes the window so that its client area is width x height (with the
// scroll bars that show once the size is reached).
void ResizeClient(HWND window, int width, int height);
// The title bar's close button.
void CloseFromTitleBar(HWND window);
// Files dragged from a file manager (host paths) and dropped at a client point.
void DropFiles(HWND window, const std::vector<std::string>& hostPaths, POINT at = {10, 10});
// A drop of any payload, as another program would send it ("text/uri-list" with
// "file:///home/ann/a%20b.txt\r\n", or "text/plain"). TRUE when the window took it.
BOOL DropMime(HWND window, const std::string& mimeType, const std::string& payload, POINT at = {10, 10});
HCURSOR CursorShowing();
// How often the bell has sounded (an edit refusing a character) since the start.
int BeepCount();
// What a control shows, in host text (UTF-8): a list box's lines, a static
// text's or an edit's text as one line.
std::vector<std::string> ShownLines(HWND dialog, int id);
// The tooltip an edit last showed for a character it refused ("" if none).
std::string LastEditRefusal();
// The frame a top-level window asks the window manager for, and the window
// it is transient for (0 for none).
struct FrameLook {
  bool caption = false;
  bool closeButton = false;
  bool minimizeButton = false;
  bool maximizeButton = false;
  HWND transientFor = 0;
  bool minimized = false;
  RECT rect{0, 0, 0, 0};  // on the screen, frame excluded
};
FrameLook LookOfFrame(HWND window);
// The part of the primary screen windows may use, at the scale in force.
RECT AvailableScreenArea();
// True when a control's text (a check box's, a label's, a push button's) has
// the room it needs; TRUE for the other controls, whose text is typed or
// listed rather than set by the template. FALSE for no control.
BOOL TextFitsControl(HWND control);
// The text a label shows on the screen (Windows-1252), which SS_PATHELLIPSIS
// may have shortened; its GetWindowText stays whole. Empty for no label.
std::string ShownLabelText(HWND control);
// The controls of a dialog, in template order.
std::vector<HWND> ControlsOf(HWND dialog);
// Reads one pixel of the window's client area (0x00RRGGBB).
COLORREF ClientPixel(HWND window, int x, int y);
// Destroys every window left over from a test.
void DestroyAllWindows();
// The nth CreateFontIndirect from now fails (1: the next one); 0 turns it off.
void FailFontCreation(int nth);

// --- printers

struct EscapeCall {
  int escape;
  int result;
  std::string data;  // STARTDOC: the job name
};

// While one exists, the CUPS destinations are the ones named here (none
// unless added) instead of the host's and the jobs for them are kept here,
// every escape of a printer context is logged, chosen escapes fail, and what
// each page printed is recorded.
class PrinterScript {
 public:
  PrinterScript();
  ~PrinterScript();
  PrinterScript(const PrinterScript&) = delete;
  PrinterScript& operator=(const PrinterScript&) = delete;

  // A destination that exists; the first one added as default is the host's default.
  void AddDestination(const std::string& name, bool isDefault = false);
  // PDF devices get a page of width x height pixels at dpi, all of it printable.
  void SetPage(int width, int height, int dpi);
  // The next escape of this number returns result without doing anything.
  void FailEscape(int escape, int result) { failures_.push_back({escape, result, {}}); }

  const std::vector<EscapeCall>& escapes() const { return escapes_; }
  std::vector<int> EscapeNumbers() const;
  // The texts each page printed, page 1 first.
  const std::vector<std::vector<DrawOp>>& pages() const { return pages_; }

  // Used by the printer contexts.
  bool HasDestination(const std::string& name) const;
  std::string DefaultDestination() const { return default_; }
  bool CustomPage(int* width, int* height, int* dpi) const;
  // True (with the result to give) when the escape is to fail.
  bool TakeFailure(int escape, int* result);
  void LogEscape(int escape, int result, std::string data) { escapes_.push_back({escape, result, std::move(data)}); }
  void PageStarted() { pages_.emplace_back(); }
  void Text(DrawOp op);
  // A finished CUPS job, handed over instead of reaching a real queue.
  void Submitted(const std::string& destination, const std::string& title, int pages) {
    submitted_.push_back({destination, title, pages});
  }
  struct Job {
    std::string destination;
    std::string title;
    int pages;
  };
  const std::vector<Job>& submitted() const { return submitted_; }

 private:
  std::vector<std::string> destinations_;
  std::string default_;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  int pageDpi_ = 0;
  std::vector<EscapeCall> failures_;
  std::vector<EscapeCall> escapes_;
  std::vector<std::vector<DrawOp>> pages_;
  std::vector<Job> submitted_;
};
PrinterScript* ActivePrinterScript();
void NotePrintedText(DrawOp op);

// --- desktop notifications

struct Notification {
  std::string summary;
  std::string body;
};

// While one exists, NotifyDesktop keeps its notifications here instead of
// sending them.
class NotificationRecorder {
 public:
  NotificationRecorder();
  ~NotificationRecorder();
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;
  const std::vector<Notification>& notifications() const { return notifications_; }
  void Record(Notification n) { notifications_.push_back(std::move(n)); }

 private:
  std::vector<Notification> notifications_;
};
NotificationRecorder* ActiveNotificationRecorder();

// A notification server of the test's own on the session bus (the bus that
// DBUS_SESSION_BUS_ADDRESS names): takes the desktop's notification service
// name and keeps what it is sent. False from Serve when the bus or the name
// cannot be had.
class NotificationServer {
 public:
  NotificationServer();
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;
  bool Serve();
  // Handles the bus's messages until a notification came or about timeoutMs passed.
  bool WaitForNotification(int timeoutMs);
  std::vector<Notification> notifications() const;
  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace kvr::test
