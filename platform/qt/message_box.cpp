// Message boxes on screen. The box runs the program's messages while it is
// up, as the program expects of a modal box.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

#include "platform/qt/window_system.h"

namespace kvr::qt {
namespace {

// Shows a modal message and returns the id of the button that ended it, while the program's other
// messages keep flowing. ShowMessageBox publishes its box in g_openBox, then pulls and dispatches
// messages until the box's signal handlers mark a BoxState on its stack as done. Meanwhile
// OpenMessageBox and AnswerOpenMessageBox reach the box through that pointer, so outside code can
// press a button by id. The two id tables translate in both directions and must be kept in step.
QPointer<QMessageBox> g_openBox;

QMessageBox::StandardButton StandardFor(int id) {
  switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    case 3: return QMessageBox::Abort;
    case 4: return QMessageBox::Retry;
    case 5: return QMessageBox::Ignore;
    default: return QMessageBox::NoButton;
  }
}

// Zero stands for "no answer", which ShowMessageBox tests for before it falls back to a default.
int IdFor(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Abort: return 3;
    case QMessageBox::Retry: return 4;
    case QMessageBox::Ignore: return 5;
    default: return 0;
  }
}

// The two fields are separate because a box can finish without a button click; then done is true
// and answer is still 0.
struct BoxState {
  bool done = false;
  int answer = 0;
};

bool BoxDone(void* context) { return static_cast<BoxState*>(context)->done; }

}  // namespace

// Goes through a real click, so the answer is recorded by the same handler as a user's. False
// means no box is up or it has no such button, for example IDYES on a box with only OK.
bool AnswerOpenMessageBox(int button) {
  if (!g_openBox) return false;
  QAbstractButton* b = g_openBox->button(StandardFor(button));
  if (!b) return false;
  b->click();
  return true;
}

QWidget* OpenMessageBox() { return g_openBox.data(); }

}  // namespace kvr::qt

using namespace kvr::qt;

HWND kvr::ui::MessageBoxOwner(HWND asked) {
  if (!QApplication::instance()) return asked;
  const Window* w = FindWindow(asked);
  const QWidget* top = w && w->widget ? w->widget->window() : nullptr;
  if (top && top->isVisible()) return asked;
  // A modal dialog that is up, else the active window, else the main frame.
  for (const QWidget* candidate : {static_cast<const QWidget*>(QApplication::activeModalWidget()),
                                   static_cast<const QWidget*>(QApplication::activeWindow())}) {
    if (candidate == nullptr || !candidate->isVisible()) continue;
    if (const HWND h = HandleOfWidget(candidate)) return h;
  }
  // Last resort is the first visible frame in AllWindows order; with none, the caller's handle
  // goes back unchanged, even if hidden.
  for (const HWND h : AllWindows()) {
    const Window* frame = FindWindow(h);
    if (frame && frame->kind == WindowKind::Frame && frame->widget && frame->widget->isVisible()) return h;
  }
  return asked;
}

int kvr::ui::ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  if (!QApplication::instance() || Headless()) return ShowMessageOnConsole(text);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONASTERISK: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case 2: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    case 3: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case 5: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
    default: break;
  }
  // The owner may be a control, so its top-level window becomes the parent; an unknown owner gives
  // a box without one.
  Window* o = FindWindow(owner);
  QWidget* parent = o && o->widget ? o->widget->window() : nullptr;
  // No caption of its own: the system's default one.
  const std::string title = caption ? caption : "Error";
  auto* box = new QMessageBox(icon, FromAnsi(title), FromAnsi(text ? text : ""), buttons, parent);
  // Otherwise Qt would guess the format, and a text with markup in it could be shown as rich text.
  box->setTextFormat(Qt::PlainText);
  // A caption and a close button, as a dialog's frame has; no other boxes.
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
  box->setWindowModality(Qt::ApplicationModal);
  BoxState state;
  QObject::connect(box, &QMessageBox::buttonClicked, box, [box, &state](QAbstractButton* b) {
    state.answer = IdFor(box->standardButton(b));
    state.done = true;
  });
  QObject::connect(box, &QDialog::finished, box, [&state] { state.done = true; });
  // Set before the observer is told, since the observer's answer is looked up through it.
  g_openBox = box;
  box->show();
  if (UiObserver* observer = Observer()) {
    // A non-zero answer clicks at once, so the loop below is never entered; 0 leaves the box
    // waiting.
    const int answer = observer->MessageBoxShown(owner, text ? text : "", caption ? caption : "", flags);
    if (answer) AnswerOpenMessageBox(answer);
  }
  while (!state.done) {
    MSG msg;
    if (!NextMessage(&msg, 0, 0, 0, true, true, BoxDone, &state)) break;
    if (msg.message == WM_QUIT) {
      // Taking WM_QUIT cleared the queue's quit flag, so it is set again with the same code for
      // the outer loop to end on.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (state.answer == 0) state.answer = IdFor(QMessageBox::StandardButton(box->result()));
  // Reached when neither a click nor the result gave an id: an OK box counts as IDOK, every other
  // type as IDCANCEL, even a Yes/No box cut short by WM_QUIT.
  if (state.answer == 0) state.answer = (flags & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  g_openBox = nullptr;
  box->hide();
  delete box;
  return state.answer;
}
