// The test support's user: script steps become Qt input events and widget
// actions, so that the window system turns them into messages exactly as it
// does for a person at the keyboard.
#include "platform/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cctype>

#include "platform/qt/window_system.h"

namespace kvr::test {
namespace {


// The two things a QKeyEvent carries for one key: Qt's key code and the text it types, which stays
// empty for keys such as arrows that type nothing.
struct QtKey {
  int key;
  QString text;
};

// Letters and digits pass through unchanged because Qt::Key_A and Qt::Key_0 have the same values
// as their ASCII codes. Shift changes the text of a letter but not its key: 'A' gives key 65 with
// text "a", or "A" with shift. A digit keeps its own text even with shift.
QtKey KeyFor(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z')
    return {vk, QString(QChar(shift ? vk : std::tolower(vk)))};
  if (vk >= '0' && vk <= '9') return {vk, QString(QChar(vk))};
  // Both sets number the function keys in a row, so the offset carries over: VK_F3 is VK_F1 + 2
  // and becomes Qt::Key_F1 + 2, which is Qt::Key_F3.
  if (vk >= VK_F1 && vk <= VK_F12) return {Qt::Key_F1 + (vk - VK_F1), QString()};
  switch (vk) {
    case VK_ESCAPE: return {Qt::Key_Escape, QString(QChar(0x1B))};
    case VK_RETURN: return {Qt::Key_Return, QString(QChar('\r'))};
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, and moves the focus backwards on it.
    case VK_TAB: return {shift ? Qt::Key_Backtab : Qt::Key_Tab, QString(QChar('\t'))};
    case VK_BACK: return {Qt::Key_Backspace, QString(QChar('\b'))};
    case VK_SPACE: return {Qt::Key_Space, QString(QChar(' '))};
    case VK_LEFT: return {Qt::Key_Left, QString()};
    case VK_RIGHT: return {Qt::Key_Right, QString()};
    case VK_UP: return {Qt::Key_Up, QString()};
    case VK_DOWN: return {Qt::Key_Down, QString()};
    case VK_HOME: return {Qt::Key_Home, QString()};
    case VK_END: return {Qt::Key_End, QString()};
    case VK_PRIOR: return {Qt::Key_PageUp, QString()};
    case VK_NEXT: return {Qt::Key_PageDown, QString()};
    case VK_DELETE: return {Qt::Key_Delete, QString()};
    case VK_INSERT: return {Qt::Key_Insert, QString()};
    // A key with no mapping still yields an event, but one with an unknown key and no text.
    default: return {Qt::Key_unknown, QString()};
  }
}

// Both events are delivered before sendEvent returns, so the press may already have closed and
// deleted the target. The guard then turns null and the release is dropped.
void SendKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods) {
  QPointer<QWidget> guard(target);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(target, &press);
  if (!guard) return;
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(target, &release);
}

// Hands each observer call on to the UiScript that made it. It does not own the script; UiScript
// creates it in its constructor and deletes it in its destructor, so the pointer holds for as long
// as the adapter exists.
class Adapter : public kvr::qt::UiObserver {
 public:
  explicit Adapter(UiScript* script) : script_(script) {}
  void DialogCreated(HWND dialog, const std::string& name, bool modal) override {
    script_->Created(dialog, name, modal);
  }
  void DialogShown(HWND dialog) override { script_->Shown(dialog); }
  void DialogEnded(HWND dialog, int result) override { script_->Ended(dialog, result); }
  int MessageBoxShown(HWND owner, const std::string& text, const std::string& caption, UINT flags) override {
    const int answer = script_->BoxShown(owner, text, caption, flags);
    // An answer without the key flag is a button id and goes straight back. With the flag, the low
    // 16 bits are a virtual key, which is pressed in the open box, and 0 is returned in place of a
    // button id.
    if (!(answer & UiScript::kKeyAnswer)) return answer;
    // A key pressed where the box has the focus, as the user presses it.
    if (QWidget* box = kvr::qt::OpenMessageBox()) {
      QWidget* target = box->focusWidget() ? box->focusWidget() : box;
      const QtKey k = KeyFor(answer & 0xFFFF, false);
      SendKey(target, k.key, k.text, Qt::NoModifier);
    }
    return 0;
  }
  bool Idle(bool wouldBlock) override { return script_->Idle(wouldBlock); }

 private:
  UiScript* script_;
};

// Qt tells apart the button that caused the event and the buttons held once it has happened. A
// press therefore comes with LeftButton held, a release with none, and a move names no causing
// button.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, mods);
  QCoreApplication::sendEvent(target, &e);
}

// A double click follows Qt's order: press, release, double-click, release, where the double-click
// event stands in for the second press. The target can vanish at each stage, so the guard is asked
// before each further event.
void Click(QWidget* target, QPoint at, Qt::KeyboardModifiers mods, bool twice) {
  QPointer<QWidget> guard(target);
  SendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
  if (guard) SendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
  if (!twice) return;
  if (guard) SendMouse(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton, mods);
  if (guard) SendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
}

// Null stands for a control that is not there. Callers feed the result to qobject_cast, which
// passes null through, so a missing control and one of the wrong type are reported alike.
QWidget* ControlWidget(HWND dialog, int id) {
  kvr::qt::Window* w = kvr::qt::FindWindow(GetDlgItem(dialog, id));
  return w ? w->widget : nullptr;
}

}  // namespace

// --- scripts

DialogScript& DialogScript::TextStep(Step::Kind kind, int id, std::string text) {
  // The script methods only queue steps, in call order; nothing reaches a widget until
  // UiScript::Idle takes a step from the front. Each returns the script itself so that calls can
  // be chained.
  Step s{kind};
  s.id = id;
  s.text = std::move(text);
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::Type(int id, std::string text) { return TextStep(Step::Kind::Type, id, std::move(text)); }

// Plays as UTF-8 characters added at the end of the edit, while Type replaces what is there and
// takes single-byte characters in the program's ANSI code page.
DialogScript& DialogScript::TypeHost(int id, std::string utf8) {
  return TextStep(Step::Kind::TypeHost, id, std::move(utf8));
}

DialogScript& DialogScript::Paste(int id, std::string utf8) { return TextStep(Step::Kind::Paste, id, std::move(utf8)); }

int BeepCount() { return kvr::qt::BeepsSoFar(); }
std::string LastEditRefusal() { return kvr::qt::LastRefusal(); }

DialogScript& DialogScript::Click(int id) {
  Step s{Step::Kind::Click};
  s.id = id;
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::Key(int virtualKey, bool shift) {
  Step s{Step::Kind::Key};
  s.virtualKey = virtualKey;
  s.shift = shift;
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::SelectItem(int listBoxId, int index) {
  Step s{Step::Kind::SelectItem};
  s.id = listBoxId;
  s.index = index;
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::ControlClickItem(int listBoxId, int index) {
  SelectItem(listBoxId, index);
  // SelectItem has just appended its step, so back() is that step; the flag makes Play hold
  // Control during the click.
  steps_.back().control = true;
  return *this;
}

DialogScript& DialogScript::DoubleClickItem(int listBoxId, int index) {
  Step s{Step::Kind::DoubleClickItem};
  s.id = listBoxId;
  s.index = index;
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::Look(std::function<void(HWND)> look) {
  Step s{Step::Kind::Look};
  s.look = std::move(look);
  steps_.push_back(std::move(s));
  return *this;
}

DialogScript& DialogScript::Close() {
  steps_.push_back(Step{Step::Kind::Close});
  return *this;
}

// The step holds back the ones behind it until ready returns true. An empty function counts as
// ready.
DialogScript& DialogScript::WaitUntil(std::function<bool(HWND)> ready) {
  Step s{Step::Kind::WaitUntil};
  s.ready = std::move(ready);
  steps_.push_back(std::move(s));
  return *this;
}

UiScript::UiScript() {
  // From here on the window system reports dialogs and message boxes to this script. The adapter
  // is owned through observer_ and keeps the address of this object, so the script must stay where
  // it was built.
  auto* adapter = new Adapter(this);
  observer_ = adapter;
  kvr::qt::SetUiObserver(adapter);
}

UiScript::~UiScript() {
  auto* adapter = static_cast<Adapter*>(observer_);
  // The adapter is unhooked before it is deleted, so that no call reaches freed memory. If another
  // script has been installed since, that one is left in place.
  if (kvr::qt::Observer() == adapter) kvr::qt::SetUiObserver(nullptr);
  delete adapter;
}

// The returned reference is to the waiting entry itself, so its steps must be added before the
// dialog is shown: Shown moves the script out and erases the entry. Two entries for one name serve
// two openings in the order they were made.
DialogScript& UiScript::When(const std::string& templateName) {
  pending_.push_back(Pending{templateName, DialogScript{}});
  return pending_.back().script;
}

std::vector<std::string> UiScript::OpenedNames() const {
  std::vector<std::string> out;
  for (const auto& d : dialogs_) out.push_back(d.templateName);
  return out;
}

int UiScript::UnusedScripts() const { return static_cast<int>(pending_.size()); }

OpenedDialog* UiScript::Record(HWND dialog) {
  // Ended dialogs stay in the list as history, and a handle may turn up in it more than once.
  // Searching from the back and skipping ended records finds the one that is live.
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    if (it->dialog == dialog && !it->ended) return &*it;
  return nullptr;
}

void UiScript::Created(HWND dialog, const std::string& templateName, bool modal) {
  OpenedDialog d;
  d.templateName = templateName;
  d.dialog = dialog;
  d.modal = modal;
  dialogs_.push_back(d);
}

void UiScript::Shown(HWND dialog) {
  OpenedDialog* d = Record(dialog);
  Playing p{dialog, DialogScript{}, 0};
  if (d) {
    d->shown = true;
    // Template names are compared in upper case, so the case used in When does not matter. The
    // first match is used up; what is never matched remains in pending_ and counts in
    // UnusedScripts.
    const std::string name = kvr::qt::Upper(d->templateName);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (kvr::qt::Upper(it->templateName) == name) {
        p.script = std::move(it->script);
        pending_.erase(it);
        d->scripted = true;
        break;
      }
    }
  }
  // A dialog without a script gets an entry too, with no steps, because Idle counts its stalls
  // there.
  playing_.push_back(std::move(p));
}

void UiScript::Ended(HWND dialog, int result) {
  if (OpenedDialog* d = Record(dialog)) {
    d->ended = true;
    d->result = result;
  }
  // The entry goes while a step of this very dialog may still be running, so Idle must not touch
  // its Playing iterator after Play.
  playing_.erase(std::remove_if(playing_.begin(), playing_.end(), [dialog](const Playing& p) { return p.dialog == dialog; }),
                 playing_.end());
}

int UiScript::BoxShown(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  int answer;
  // Queued answers are used in order, one for each box. Once they run out, a box is answered by
  // its button type, with Cancel or No where it offers OK/Cancel or Yes/No.
  if (!boxAnswers_.empty()) {
    answer = boxAnswers_.front();
    boxAnswers_.pop_front();
  } else {
    switch (flags & MB_TYPEMASK) {
      case MB_OKCANCEL: answer = IDCANCEL; break;
      case MB_YESNO: answer = IDNO; break;
      default: answer = IDOK; break;
    }
  }
  boxes_.push_back(ShownMessageBox{owner, text, caption, flags, answer});
  return answer;
}

// Carries out one step on the dialog's widgets. A step that finds no fitting control adds a line
// to problems_ and is skipped, and the script goes on with the next one.
void UiScript::Play(HWND dialog, DialogScript::Step& step) {
  using Kind = DialogScript::Step::Kind;
  kvr::qt::Window* d = kvr::qt::FindWindow(dialog);
  if (!d) return;
  QWidget* top = d->widget;
  switch (step.kind) {
    case Kind::Type:
    case Kind::TypeHost:
    case Kind::Paste: {
      auto* edit = qobject_cast<QLineEdit*>(ControlWidget(dialog, step.id));
      if (!edit) {
        problems_.push_back("no edit " + std::to_string(step.id) + " in " + d->templateName);
        return;
      }
      QPointer<QLineEdit> guard(edit);
      edit->setFocus(Qt::MouseFocusReason);
      if (step.kind != Kind::Type) {
        // Puts the cursor at the end and drops any selection, so pasted or host text is added to
        // what the edit holds.
        edit->end(false);
        const QString text = QString::fromStdString(step.text);
        if (step.kind == Kind::Paste) {
          QGuiApplication::clipboard()->setText(text);
          edit->paste();
          return;
        }
        // Going by code points keeps a character outside the basic plane in one event: U+1F600 is
        // two UTF-16 units, and sending them apart would type two halves.
        for (const uint point : text.toUcs4()) {
          if (!guard) return;
          SendKey(edit, Qt::Key_unknown, QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1),
                  Qt::NoModifier);
        }
        return;
      }
      // With everything selected the first key replaces the old text. An empty text sends no key,
      // so the old content stays, selected.
      edit->selectAll();
      for (char c : step.text) {
        if (!guard) return;
        const unsigned char u = static_cast<unsigned char>(c);
        int key = Qt::Key_unknown;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        // Only ASCII letters have a Qt key of their own here: 'c' becomes Key_A + 2, and 'C' the
        // same with Shift. Other bytes go with an unknown key and are carried by their text.
        if (std::isalpha(u) && u < 0x80) {
          key = Qt::Key_A + (std::toupper(u) - 'A');
          if (std::isupper(u)) mods = Qt::ShiftModifier;
        } else if (std::isdigit(u)) {
          key = Qt::Key_0 + (u - '0');
        } else if (u == ' ') {
          key = Qt::Key_Space;
        }
        // Each byte is converted alone, so this path suits characters of one byte; others need
        // TypeHost.
        SendKey(edit, key, kvr::qt::FromAnsi(std::string_view(&c, 1)), mods);
      }
      return;
    }
    case Kind::Click: {
      auto* button = qobject_cast<QAbstractButton*>(ControlWidget(dialog, step.id));
      if (!button) {
        problems_.push_back("no button " + std::to_string(step.id) + " in " + d->templateName);
        return;
      }
      // QAbstractButton::click does nothing on a disabled button, so without this check the step
      // would pass unnoticed.
      if (!button->isEnabled()) {
        problems_.push_back("button " + std::to_string(step.id) + " is disabled in " + d->templateName);
        return;
      }
      button->click();
      return;
    }
    case Kind::Key: {
      // The key goes to the widget that has the focus within this dialog, or to the dialog itself
      // if none has.
      QWidget* target = top->focusWidget() ? top->focusWidget() : top;
      const QtKey k = KeyFor(step.virtualKey, step.shift);
      SendKey(target, k.key, k.text, step.shift ? Qt::ShiftModifier : Qt::NoModifier);
      return;
    }
    case Kind::SelectItem:
    case Kind::DoubleClickItem: {
      auto* list = qobject_cast<QListWidget*>(ControlWidget(dialog, step.id));
      if (!list || step.index < 0 || step.index >= list->count()) {
        problems_.push_back("no item " + std::to_string(step.index) + " in list " + std::to_string(step.id) + " of " +
                            d->templateName);
        return;
      }
      QListWidgetItem* item = list->item(step.index);
      // Scrolling comes first, because visualItemRect depends on the scroll position and the click
      // has to land inside the visible part.
      list->scrollToItem(item);
      const QPoint at = list->visualItemRect(item).center();
      // An item view takes mouse events through its viewport, and the item's rectangle is in
      // viewport coordinates too.
      Click(list->viewport(), at, step.control ? Qt::ControlModifier : Qt::NoModifier,
            step.kind == Kind::DoubleClickItem);
      return;
    }
    case Kind::Look:
      if (step.look) step.look(dialog);
      return;
    case Kind::Close:
      // Takes the path of the title bar's close button, so the dialog's own close handling decides
      // what happens.
      top->close();
      return;
    // Idle settles waiting steps itself and takes them off the queue without calling Play.
    case Kind::WaitUntil:
      return;
  }
}

// Does at most one thing per call and returns true if it did, false if there was nothing to do.
// Dialogs are tried from the back of the open list. A modeless one without a step to play is
// passed over; a modal one stops the search, since it blocks what lies under it. wouldBlock says
// that the message loop has nothing else left, which is when stalled dialogs are cancelled and
// idle steps run.
bool UiScript::Idle(bool wouldBlock) {
  const std::vector<HWND> open = kvr::qt::OpenDialogs();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    const HWND dialog = *it;
    kvr::qt::Window* w = kvr::qt::FindWindow(dialog);
    if (!w || !w->shown || w->ended) continue;
    auto playing = std::find_if(playing_.begin(), playing_.end(), [dialog](const Playing& p) { return p.dialog == dialog; });
    if (playing != playing_.end() && !playing->script.steps().empty()) {
      DialogScript::Step& front = playing->script.steps().front();
      if (front.kind == DialogScript::Step::Kind::WaitUntil) {
        bool ready = false;
        {
          kvr::qt::ProgramCall call;
          ready = !front.ready || front.ready(dialog);
        }
        if (!ready) {
          // A wait that is not yet met lets the search go on to other dialogs. Only for a modal
          // dialog in a loop that would block does it fall through, to be treated as a stall
          // below, since nothing is left that could make it ready.
          if (!w->modal || !wouldBlock) continue;
        } else {
          playing->script.steps().pop_front();
          return true;
        }
      }
    }
    if (playing != playing_.end() && !playing->script.steps().empty() &&
        playing->script.steps().front().kind != DialogScript::Step::Kind::WaitUntil) {
      // The step is moved out and popped before it is played. Play may end the dialog, which
      // erases this entry, or start a nested loop that calls Idle again and must find the next
      // step, not this one.
      DialogScript::Step step = std::move(playing->script.steps().front());
      playing->script.steps().pop_front();
      // A step acts for the user; what it sets off must not be freed under it.
      kvr::qt::ProgramCall call;
      Play(dialog, step);
      return true;
    }
    if (!w->modal) continue;
    // Messages are still waiting and may yet move the dialog on, so it is not given up.
    if (!wouldBlock) return false;
    if (OpenedDialog* d = Record(dialog)) d->abandoned = true;
    // The first stall cancels the dialog as its Cancel button would. If it is still open at a
    // later stall, the count is 2 or more and EndDialog closes it with -1.
    const int stalls = playing != playing_.end() ? ++playing->stalls : 1;
    kvr::qt::ProgramCall call;
    if (stalls == 1)
      SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(dialog, IDCANCEL), BN_CLICKED));
    else
      EndDialog(dialog, -1);
    return true;
  }
  if (!wouldBlock) return false;
  // Idle steps wait until no dialog has anything to do and the loop would block. They run one per
  // call, so the messages a step causes are handled before the next step.
  if (!idle_.empty()) {
    std::function<void()> step = std::move(idle_.front());
    idle_.pop_front();
    kvr::qt::ProgramCall call;
    step();
    return true;
  }
  // Nothing is left to play and no message is due, so the loop would wait for ever. The flag
  // records this, and the quit message ends the loop.
  stalled_ = true;
  PostQuitMessage(0);
  return true;
}

// --- the main window

BOOL PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // PeekMessage has already removed the quit message, so it is posted again with the same exit
    // code for the caller's own loop to find. FALSE tells the caller that the program is ending;
    // TRUE means that the queue ran empty.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return FALSE;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return TRUE;
}

void ClickClient(HWND window, int x, int y, bool shift) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->client) return;
  Click(w->client, QPoint(x, y), shift ? Qt::ShiftModifier : Qt::NoModifier, false);
}

void MoveMouse(HWND window, int x, int y) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->client) return;
  QWidget* target = w->client;
  // A list takes mouse moves through its viewport, so the event goes there and not to the list
  // around it.
  if (auto* list = qobject_cast<QListWidget*>(target)) target = list->viewport();
  SendMouse(target, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::NoModifier);
}

void DoubleClickClient(HWND window, int x, int y) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->client) return;
  Click(w->client, QPoint(x, y), Qt::NoModifier, true);
}

void PressKey(HWND window, int virtualKey, bool shift) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->client) return;
  // The client gets the focus first, since a key reaches a real user's window only where the focus
  // is.
  w->client->setFocus(Qt::OtherFocusReason);
  const QtKey k = KeyFor(virtualKey, shift);
  SendKey(w->client, k.key, k.text, shift ? Qt::ShiftModifier : Qt::NoModifier);
}

void TurnWheel(HWND window, int notches, bool shift) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->client) return;
  const QPointF at(w->client->width() / 2.0, w->client->height() / 2.0);
  // Qt counts the wheel in eighths of a degree, 120 to a usual notch, so 2 notches send 240 and -1
  // sends -120. The pointer is placed at the middle of the client area.
  QWheelEvent wheel(at, w->client->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w->client, &wheel);
}

FrameLook LookOfFrame(HWND window) {
  FrameLook look;
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || !w->widget) return look;
  const QWidget* top = w->widget->window();
  const Qt::WindowFlags flags = top->windowFlags();
  look.caption = flags & Qt::WindowTitleHint;
  look.closeButton = flags & Qt::WindowCloseButtonHint;
  look.minimizeButton = flags & Qt::WindowMinimizeButtonHint;
  look.maximizeButton = flags & Qt::WindowMaximizeButtonHint;
  look.minimized = top->isMinimized();
  // The native window exists only once the widget has been created on screen; before that there is
  // no parent to compare, and transientFor keeps its default.
  const QWindow* handle = top->windowHandle();
  const QWindow* parent = handle ? handle->transientParent() : nullptr;
  for (HWND other : kvr::qt::AllWindows()) {
    kvr::qt::Window* o = kvr::qt::FindWindow(other);
    if (parent && o && o->widget && o->widget->isWindow() && o->widget->windowHandle() == parent)
      look.transientFor = other;
  }
  const QRect g = top->geometry();
  // A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
  // itself. With left 10 and width 100 the RECT needs 110, and right() would give 109.
  look.rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  return look;
}

RECT AvailableScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return RECT{0, 0, 0, 0};
  const QRect g = screen->availableGeometry();
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

std::vector<std::string> ShownLines(HWND dialog, int id) {
  std::vector<std::string> lines;
  QWidget* widget = ControlWidget(dialog, id);
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    lines.push_back(label->text().toStdString());
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    lines.push_back(edit->text().toStdString());
  }
  return lines;
}

std::string ShownLabelText(HWND control) {
  kvr::qt::Window* w = kvr::qt::FindWindow(control);
  auto* label = w != nullptr ? qobject_cast<QLabel*>(w->widget) : nullptr;
  return label != nullptr ? kvr::qt::ToAnsi(label->text()) : std::string();
}

BOOL TextFitsControl(HWND control) {
  kvr::qt::Window* w = kvr::qt::FindWindow(control);
  if (!w || !w->widget) return FALSE;
  // The size hint takes in the tick box and its gap as well as the text.
  if (auto* box = qobject_cast<QCheckBox*>(w->widget)) return box->width() >= box->sizeHint().width();
  if (auto* button = qobject_cast<QPushButton*>(w->widget)) {
    // The style's least button width is no part of the text's room.
    const QString shown = button->text().remove(QChar('&'));
    // The '&' that marks the access key is not drawn, so it is not measured. A text 40 pixels wide
    // needs a button of at least 48.
    return button->width() >= button->fontMetrics().horizontalAdvance(shown) + 8;
  }
  if (auto* label = qobject_cast<QLabel*>(w->widget)) {
    if (label->text().isEmpty()) return TRUE;
    const QFontMetrics fm = label->fontMetrics();
    // A box a line and a half high or more wraps its text: each word must fit
    // the width, and the lines the height (the last one's descent may go).
    if (label->wordWrap() && 2 * label->height() >= 3 * fm.height()) {
      // Text wraps at spaces only, so one word wider than the label would be cut however many
      // lines there are.
      for (const QString& word : label->text().split(QChar(' '), Qt::SkipEmptyParts))
        if (fm.horizontalAdvance(word) > label->contentsRect().width()) return FALSE;
      // Rounds the wrapped height to whole lines: with a line spacing of 16, a height of 34 gives
      // (34 + 8) / 16 = 2. With a font height of 14 and a descent of 3, those two lines then need
      // 2 * 14 - 3 = 25 pixels.
      const int lines = std::max(1, (label->heightForWidth(label->width()) + fm.lineSpacing() / 2) / fm.lineSpacing());
      return lines * fm.height() - fm.descent() <= label->height();
    }
    return label->contentsRect().width() >= fm.horizontalAdvance(label->text());
  }
  return TRUE;
}

std::vector<HWND> ControlsOf(HWND dialog) {
  kvr::qt::Window* d = kvr::qt::FindWindow(dialog);
  return d && d->kind == kvr::qt::WindowKind::Dialog ? d->controls : std::vector<HWND>{};
}

BOOL ChooseMenuCommand(HWND window, UINT id) { return kvr::qt::TriggerMenuCommand(window, id) ? TRUE : FALSE; }

void ScrollBarClick(HWND window, int bar, int code) { kvr::qt::TriggerScrollAction(window, bar, code); }

void DragScrollThumb(HWND window, int bar, int pos) { kvr::qt::DragScrollThumb(window, bar, pos); }

BOOL ScrollBarShown(HWND window, int bar) { return kvr::qt::ScrollBarShown(window, bar) ? TRUE : FALSE; }

void ResizeClient(HWND window, int width, int height) {
  // Changing the frame can change what surrounds the client, so the size is measured again after
  // each move, for four rounds at most. The window is looked up anew each time because the events
  // handled in between may have destroyed it.
  for (int round = 0; round < 4; ++round) {
    kvr::qt::Window* w = kvr::qt::FindWindow(window);
    if (!w || w->kind != kvr::qt::WindowKind::Frame) return;
    const QSize client = w->client->size();
    if (client == QSize(width, height)) return;
    const QRect frame = w->widget->geometry();
    // The frame grows by what the client lacks: for a frame of 420 around a client of 400, a
    // wanted 500 gives 420 + 500 - 400 = 520.
    MoveWindow(window, frame.x(), frame.y(), frame.width() + width - client.width(),
               frame.height() + height - client.height(), TRUE);
    kvr::qt::ProcessQtEvents();
  }
}

void CloseFromTitleBar(HWND window) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (w && w->widget) w->widget->close();
}

namespace {

BOOL SendDrop(HWND window, const QMimeData& data, POINT at) {
  kvr::qt::Window* w = kvr::qt::FindWindow(window);
  if (!w || w->kind != kvr::qt::WindowKind::Frame) return FALSE;
  // The caller gives client coordinates, but the events go to the frame widget, so the point is
  // moved into its system.
  const QPoint point = w->client->mapTo(w->widget, QPoint(at.x, at.y));
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w->widget, &enter);
  // As in a real drag, a window that refuses the enter event never gets the drop. Both events only
  // borrow the data, which is enough because they are delivered before this returns.
  if (!enter.isAccepted()) return FALSE;
  QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w->widget, &drop);
  return drop.isAccepted() ? TRUE : FALSE;
}

}  // namespace

void DropFiles(HWND window, const std::vector<std::string>& hostPaths, POINT at) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& path : hostPaths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  SendDrop(window, data, at);
}

BOOL DropMime(HWND window, const std::string& mimeType, const std::string& payload, POINT at) {
  QMimeData data;
  data.setData(QString::fromStdString(mimeType), QByteArray::fromStdString(payload));
  return SendDrop(window, data, at);
}

HCURSOR CursorShowing() { return kvr::qt::CurrentCursor(); }

COLORREF ClientPixel(HWND window, int x, int y) {
  QImage* surface = kvr::qt::ClientSurface(window);
  if (!surface || surface->isNull()) return 0;
  const qreal ratio = surface->devicePixelRatio();
  // The surface is stored in device pixels: at a ratio of 1.5, x = 10 reads column 15. A point
  // outside gives 0, the same value as black.
  const QPoint p(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
  if (!surface->rect().contains(p)) return 0;
  const QRgb rgb = surface->pixel(p);
  return RGB(static_cast<BYTE>(qRed(rgb)), static_cast<BYTE>(qGreen(rgb)), static_cast<BYTE>(qBlue(rgb)));
}

void DestroyAllWindows() {
  // Windows without an owner go first, and the second pass takes those that are left. Each handle
  // is looked up again, since an earlier DestroyWindow may have taken it along. Controls are
  // skipped in both passes and left to their parents.
  for (HWND h : kvr::qt::AllWindows()) {
    kvr::qt::Window* w = kvr::qt::FindWindow(h);
    if (w && w->kind != kvr::qt::WindowKind::Control && w->owner == 0) DestroyWindow(h);
  }
  for (HWND h : kvr::qt::AllWindows()) {
    kvr::qt::Window* w = kvr::qt::FindWindow(h);
    if (w && w->kind != kvr::qt::WindowKind::Control) DestroyWindow(h);
  }
  kvr::qt::Reap();
}

}  // namespace kvr::test
