// The message queue. Qt's events are taken in first (input becomes posted
// messages, widget signals become sent notifications); then posted messages
// come out in order, then WM_QUIT, then WM_PAINT for a window with an invalid
// area, as the program's loops expect.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>
#include <array>
#include <cstring>
#include <deque>

#include "platform/qt/window_system.h"

namespace kvr::qt {
namespace {

// Feeds the program's message loops from Qt and delivers messages to its windows. GetMessage,
// PeekMessage and modal waits all go through NextMessage, which runs Qt's events and then has Take
// pick a message. DispatchMessage passes it to SendMessage, which calls the window's handler
// directly without queueing. One shared Queue holds the posted messages, the quit flag, the key
// states, the hooks and the observer. TranslateMessage has to run before the next fetch, because
// it puts the character at the head of that queue.
struct Hook {
  HHOOK handle;
  HOOKPROC proc;
};

struct Queue {
  std::deque<MSG> posted;
  // A flag, not a queued message, so that WM_QUIT can come after posted messages whenever it was
  // asked for.
  bool quit = false;
  int quitCode = 0;
  std::vector<Hook> hooks;  // newest first
  HHOOK nextHook = 1;
  std::array<BYTE, 256> keys{};  // 0x80 down, 0x01 toggled
  UiObserver* observer = nullptr;
};

Queue& queue() {
  static Queue q;
  return q;
}

// Keeps the low 32 bits of the millisecond clock, so the value wraps about every 49.7 days.
DWORD Now() { return static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF); }

// True for the filter window itself and for its descendants; a message with window 0 passes no
// filter.
bool IsWithin(HWND window, HWND filter) {
  for (HWND h = window; h; h = GetParent(h))
    if (h == filter) return true;
  return false;
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && !IsWithin(m.hwnd, filter)) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool InRange(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool Take(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  auto& q = queue();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    // A message that does not match is stepped over and keeps its place for a later call.
    if (!Matches(*it, filter, first, last)) continue;
    *msg = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Only the message range is tested here, not the window filter, so a loop limited to one window
  // still sees the quit.
  if (q.quit && InRange(WM_QUIT, first, last)) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Now(), {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  if (InRange(WM_PAINT, first, last)) {
    if (HWND h = NextWindowToPaint(filter)) {
      // Painting validates the window; the message itself is never queued.
      *msg = MSG{h, WM_PAINT, 0, 0, Now(), {0, 0}};
      return true;
    }
  }
  return false;
}

}  // namespace

void ProcessQtEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PostInput(const MSG& msg) { queue().posted.push_back(msg); }

// Returns false, with msg untouched, when stop says so, when a peek finds nothing, or when there
// is no application to wait on.
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait,
                 bool (*stop)(void*), void* context) {
  Reap();
  bool playedStep = false;
  for (;;) {
    ProcessQtEvents();
    // Tested before Take, so messages that came in with the event that ended the wait stay queued
    // for the outer loop.
    if (stop && stop(context)) return false;
    if (Take(msg, filter, first, last, remove)) return true;
    // A peek plays at most one step of a script, so that a peeking loop
    // still sees the effect of each step.
    if (queue().observer && !(playedStep && !wait)) {
      if (queue().observer->Idle(wait)) {
        playedStep = true;
        // Goes round again so that Qt's events and the queue are looked at after the step. A peek
        // that still finds nothing then returns false; a waiting call goes on playing steps while
        // Idle returns true.
        continue;
      }
    }
    if (!wait || !QCoreApplication::instance()) return false;
    // Sleeps until Qt has something; an event that yields no message just leads to another round.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

bool CallMessageFilter(MSG* msg, int code) {
  auto& q = queue();
  if (q.hooks.empty()) return false;
  // Only the newest hook is called; it reaches older ones through CallNextHookEx. The pointer is
  // copied first, as the hook may unhook itself during the call.
  HOOKPROC proc = q.hooks.front().proc;
  ProgramCall call;
  return proc(code, 0, reinterpret_cast<LPARAM>(msg)) != 0;
}

int VirtualKeyOf(int qtKey) {
  // Qt's codes for letters and digits equal the virtual-key codes, so they pass through. F keys
  // are offset: F5 gives VK_F1 + 4. A key without a match gives 0, which NoteKeyEvent ignores.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; here it is Tab, with Shift told by the key state.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
  }
}

LPARAM KeyLParam(const QKeyEvent* event, bool release) {
  // The scan-code field carries the character the key gives (Windows-1252),
  // which is all TranslateMessage needs.
  DWORD character = 0;
  const std::string ansi = ToAnsi(event->text());
  // The cast to BYTE stops a character above 0x7F from sign-extending into the other bits. Empty
  // or longer text leaves 0, which TranslateMessage takes as no character.
  if (ansi.size() == 1) character = static_cast<BYTE>(ansi[0]);
  // The low bit is a repeat count of 1. Pressing "a" (0x61) gives 0x00610001, and with Alt
  // 0x20610001.
  DWORD bits = 1 | (character << 16);
  if (event->modifiers() & Qt::AltModifier) bits |= 1u << 29;
  if (release) bits |= (1u << 30) | (1u << 31);
  return static_cast<LONG>(bits);
}

void NoteKeyEvent(const QKeyEvent* event) {
  auto& keys = queue().keys;
  const bool press = event->type() == QEvent::KeyPress;
  const int vk = VirtualKeyOf(event->key());
  if (vk > 0 && vk < 256) {
    if (press) {
      // Only a fresh press flips the toggle bit. From 0x00, a press gives 0x81, release 0x01, the
      // next press 0x80 and release 0x00.
      if (!event->isAutoRepeat()) keys[vk] ^= 0x01;
      keys[vk] |= 0x80;
    } else {
      keys[vk] &= 0x7F;
    }
  }
  const auto mods = event->modifiers();
  auto set = [&](int key, bool down) {
    keys[key] = static_cast<BYTE>(down ? (keys[key] | 0x80) : (keys[key] & 0x7F));
  };
  // The modifier state travels with every key event, so a Shift+F1 sent as
  // one event still shows Shift down.
  if (vk != VK_SHIFT) set(VK_SHIFT, mods & Qt::ShiftModifier);
  // A modifier's own event is left out, because its new state was just recorded above and must not
  // be overwritten.
  if (vk != VK_CONTROL) set(VK_CONTROL, mods & Qt::ControlModifier);
  if (vk != VK_MENU) set(VK_MENU, mods & Qt::AltModifier);
}

// The pointer is kept but not owned: the observer must be unset with null before it is destroyed.
void SetUiObserver(UiObserver* observer) { queue().observer = observer; }
UiObserver* Observer() { return queue().observer; }

}  // namespace kvr::qt

using namespace kvr::qt;

short GetKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey >= 256) return 0;
  const BYTE state = queue().keys[static_cast<size_t>(virtualKey)];
  // A key that is down makes the result negative: 0x81 becomes 0x8001. It tells the state after
  // the last key event noted, even if that key's message is still queued.
  return static_cast<short>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  NextMessage(msg, window, first, last, true, true, nullptr, nullptr);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT flags) {
  return NextMessage(msg, window, first, last, (flags & PM_REMOVE) != 0, false, nullptr, nullptr)
             ? TRUE
             : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Reads back what KeyLParam stored: 0x00610001 gives 0x61.
  const WPARAM character = static_cast<WPARAM>((static_cast<DWORD>(msg->lParam) >> 16) & 0xFF);
  if (character == 0) return FALSE;
  MSG charMsg = *msg;
  charMsg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  charMsg.wParam = character;
  // The character is the next message the program gets.
  queue().posted.push_front(charMsg);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || msg->hwnd == 0) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(window);
  if (!w) return 0;
  switch (w->kind) {
    case WindowKind::Frame: {
      // Copied before the call, since the handler may destroy its own window.
      WNDPROC proc = w->wndProc;
      ProgramCall call;
      return proc(window, message, wParam, lParam);
    }
    case WindowKind::Dialog:
      return DialogMessage(window, message, wParam, lParam);
    case WindowKind::Control:
      return ControlMessage(*w, message, wParam, lParam);
  }
  return 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Window 0 is accepted, but DispatchMessage drops such a message, so the loop itself must handle
  // it.
  if (window != 0 && !FindWindow(window)) return FALSE;
  queue().posted.push_back(MSG{window, message, wParam, lParam, Now(), {0, 0}});
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  // Calling again before WM_QUIT is taken only replaces the exit code; there is still one quit.
  queue().quit = true;
  queue().quitCode = exitCode;
}

HHOOK SetWindowsHookEx(int hookType, HOOKPROC proc, HINSTANCE, HTASK) {
  if (hookType != WH_MSGFILTER || !proc) return 0;
  auto& q = queue();
  HHOOK handle = q.nextHook++;
  // Handle 0 means failure to callers, so the counter skips it when it wraps.
  if (q.nextHook == 0) q.nextHook = 1;
  q.hooks.insert(q.hooks.begin(), Hook{handle, proc});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& hooks = queue().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->handle == hook) {
      hooks.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto& hooks = queue().hooks;
  for (size_t i = 0; i < hooks.size(); ++i) {
    if (hooks[i].handle != hook) continue;
    // The list runs from newest to oldest, so the next hook is the one installed before: with
    // handles 3, 2, 1, a call from 3 runs 2, and one from 1 returns 0.
    if (i + 1 >= hooks.size()) return 0;
    HOOKPROC next = hooks[i + 1].proc;
    ProgramCall call;
    return next(code, wParam, lParam);
  }
  return 0;
}

HTASK GetCurrentTask() { return 1; }
