// The keyboard focus. GetFocus is what the crash report and the help keys ask
// for, so it lives with the entry points every program links.
#include <QApplication>
#include <QWidget>

#include "platform/qt/window_system.h"

using namespace kvr::qt;

namespace {
// SetFocus on a window that Qt cannot focus yet (not shown, not active).
HWND g_focusAsked = 0;
}  // namespace

HWND SetFocus(HWND window) {
  const HWND previous = GetFocus();
  if (window == 0) {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    g_focusAsked = 0;
    return previous;
  }
  Window* w = FindWindow(window);
  if (!w || !w->enabled) return 0;
  QWidget* target = w->kind == WindowKind::Frame ? w->client : w->widget;
  if (!target) return 0;
  target->setFocus(Qt::OtherFocusReason);
  g_focusAsked = window;
  return previous;
}

void kvr::qt::GiveAskedFocus(HWND dialog) {
  Window* w = g_focusAsked ? FindWindow(g_focusAsked) : nullptr;
  if (!w || w->kind != WindowKind::Control || w->parent != dialog || !w->widget) return;
  w->widget->setFocus(Qt::OtherFocusReason);
}

HWND GetFocus() {
  if (g_focusAsked) {
    // Qt gives the focus only to a shown, active window; until then the
    // window last asked for is the one that has it, as far as the program knows.
    Window* w = FindWindow(g_focusAsked);
    if (w) {
      QWidget* target = w->kind == WindowKind::Frame ? w->client : w->widget;
      QWidget* top = target ? target->window() : nullptr;
      if (top && (!top->isVisible() || !top->isActiveWindow())) return g_focusAsked;
    } else {
      g_focusAsked = 0;
    }
  }
  if (!QApplication::instance()) return 0;
  QWidget* f = QApplication::focusWidget();
  if (!f) {
    QWidget* active = QApplication::activeWindow();
    f = active ? (active->focusWidget() ? active->focusWidget() : active) : nullptr;
  }
  return f ? HandleOfWidget(f) : 0;
}

HWND GetActiveWindow() {
  if (!QApplication::instance()) return 0;
  QWidget* active = QApplication::activeWindow();
  return active ? HandleOfWidget(active) : 0;
}
