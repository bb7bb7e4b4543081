// Top-level windows of registered classes: a frame with the menu bar, the
// client area and the two scroll bars. The client area keeps its pixels in an
// image of its own; device contexts draw into it and Qt's paint event only
// shows it.
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/dos.h"
#include "platform/qt/window_system.h"
#include "platform/ui_test_support.h"

namespace kvr::qt {

namespace {

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::string menuName;
};

std::map<std::string, WindowClass>& classes() {
  static std::map<std::string, WindowClass> c;
  return c;
}

struct Drop {
  std::vector<std::string> hostPaths;
  POINT point;
};

std::map<HDROP, Drop>& drops() {
  static std::map<HDROP, Drop> d;
  return d;
}

HDROP NewDrop(Drop drop) {
  static HDROP next = 1;
  auto& d = drops();
  HDROP handle = 0;
  for (int tries = 0; tries < 0x10000 && handle == 0; ++tries) {
    HDROP candidate = next++;
    if (next == 0) next = 1;
    if (candidate != 0 && d.find(candidate) == d.end()) handle = candidate;
  }
  if (handle != 0) d.emplace(handle, std::move(drop));
  return handle;
}

WPARAM MouseKeys(const QMouseEvent* e) {
  WPARAM keys = 0;
  if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

LPARAM MousePoint(const QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  return MAKELONG(static_cast<WORD>(static_cast<short>(p.x())), static_cast<WORD>(static_cast<short>(p.y())));
}

void PostMouse(HWND h, UINT message, const QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  PostInput(MSG{h, message, MouseKeys(e), MousePoint(e), static_cast<DWORD>(e->timestamp()),
                {g.x(), g.y()}});
}

class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(HWND handle) : handle_(handle) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }

  QImage surface;

  void ResizeSurface(const QColor& fill) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (surface.size() == pixels && !surface.isNull()) return;
    QImage fresh(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    fresh.setDevicePixelRatio(ratio);
    fresh.fill(fill);
    if (!surface.isNull()) {
      QPainter p(&fresh);
      p.drawImage(0, 0, surface);
    }
    surface = fresh;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, surface);
  }

  void resizeEvent(QResizeEvent*) override;

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) PostMouse(handle_, WM_LBUTTONDOWN, e);
    if (e->button() == Qt::RightButton) PostMouse(handle_, WM_RBUTTONDOWN, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Window* w = FindWindow(handle_);
    const bool doubleClicks = w && (w->classStyle & CS_DBLCLKS);
    // Without CS_DBLCLKS the second press is just another press.
    if (e->button() == Qt::LeftButton)
      PostMouse(handle_, doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, e);
    if (e->button() == Qt::RightButton) PostMouse(handle_, WM_RBUTTONDOWN, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) PostMouse(handle_, WM_LBUTTONUP, e);
    if (e->button() == Qt::RightButton) PostMouse(handle_, WM_RBUTTONUP, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    {
      ProgramCall call;
      SendMessage(handle_, WM_SETCURSOR, handle_, MAKELONG(HTCLIENT, WM_MOUSEMOVE));
    }
    PostMouse(handle_, WM_MOUSEMOVE, e);
  }
  // The wheel works the scroll bar's arrows: the desktop's lines per notch,
  // sideways with Shift or a sideways wheel, and only on a bar that shows.
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override { PostKey(e, false); }
  void keyReleaseEvent(QKeyEvent* e) override { PostKey(e, true); }
  // Tab is a key like any other for the window procedure.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void PostKey(QKeyEvent* e, bool release) {
    const int vk = VirtualKeyOf(e->key());
    const bool alt = e->modifiers() & Qt::AltModifier;
    UINT message = release ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
    if (vk == VK_MENU) message = release ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    PostInput(MSG{handle_, message, static_cast<WPARAM>(vk), KeyLParam(e, release),
                  static_cast<DWORD>(e->timestamp()), {0, 0}});
    e->accept();
  }

  HWND handle_;
  int wheelRest_[2] = {0, 0};  // eighths of a degree short of a notch, per bar
};

class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND handle) : handle_(handle) {
    layout_ = new QGridLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    client = new ClientWidget(handle);
    bars[SB_HORZ] = new QScrollBar(Qt::Horizontal, this);
    bars[SB_VERT] = new QScrollBar(Qt::Vertical, this);
    layout_->addWidget(client, 0, 0);
    layout_->addWidget(bars[SB_VERT], 0, 1);
    layout_->addWidget(bars[SB_HORZ], 1, 0);
    for (int bar : {SB_HORZ, SB_VERT}) {
      QScrollBar* sb = bars[bar];
      sb->setRange(0, 100);
      sb->setSingleStep(1);
      sb->setPageStep(1);
      sb->installEventFilter(&releaseWatch_);
      QObject::connect(sb, &QAbstractSlider::actionTriggered, sb,
                       [this, bar](int action) { OnAction(bar, action); });
      QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [this, bar] { OnThumbReleased(bar); });
    }
    releaseWatch_.frame = this;
  }

  void SetMenuBar(QWidget* bar) { layout_->setMenuBar(bar); }
  void Relayout() { layout_->activate(); }

  ClientWidget* client;
  QScrollBar* bars[2];

  void OnAction(int bar, int action) {
    Window* w = FindWindow(handle_);
    if (!w) return;
    QScrollBar* sb = bars[bar];
    int code;
    int pos = 0;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
      case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        pos = sb->sliderPosition();
        break;
      default: return;
    }
    // The window procedure moves the thumb itself (SetScrollPos); until it
    // does, the bar shows the old position.
    if (code != SB_THUMBTRACK) sb->setSliderPosition(w->bars[bar].pos);
    Send(bar, code, pos);
  }

  void OnThumbReleased(int bar) {
    const int pos = bars[bar]->sliderPosition();
    Send(bar, SB_THUMBPOSITION, pos);
    Send(bar, SB_ENDSCROLL, 0);
    if (Window* w = FindWindow(handle_)) bars[bar]->setValue(w->bars[bar].pos);
  }

  void Send(int bar, int code, int pos) {
    ProgramCall call;
    SendMessage(handle_, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
                MAKELONG(static_cast<WORD>(pos), 0));
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    PostMessage(handle_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange) {
      ProgramCall call;
      SendMessage(handle_, WM_ACTIVATE, isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, 0);
    }
    QWidget::changeEvent(e);
  }

  void dragEnterEvent(QDragEnterEvent* e) override {
    if (!Accepting() || LocalFiles(e->mimeData()).empty()) return;
    e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (Accepting() && !LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (!Accepting()) return;
    std::vector<std::string> files = LocalFiles(e->mimeData());
    if (files.empty()) return;
    const QPoint at = client->mapFrom(this, e->position().toPoint());
    HDROP drop = NewDrop(Drop{std::move(files), {at.x(), at.y()}});
    if (drop == 0) return;
    e->acceptProposedAction();
    PostMessage(handle_, WM_DROPFILES, drop, 0);
  }

 private:
  // A window that a modal dialog disables takes no drop, as it takes no input.
  bool Accepting() const {
    Window* w = FindWindow(handle_);
    return w && w->acceptFiles && IsWindowEnabled(handle_);
  }

  // Only files of this machine count: a file: URL without a host (or naming
  // localhost), percent-decoded. A URL naming another host would otherwise
  // read as a local path beginning with that host's name.
  static std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const QString host = url.host();
      if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) continue;
      const QString path = url.path(QUrl::FullyDecoded);
      if (path.startsWith('/')) files.push_back(path.toStdString());
    }
    return files;
  }

  // SB_ENDSCROLL when the mouse lets go of an arrow or the page area.
  struct ReleaseWatch : QObject {
    FrameWidget* frame = nullptr;
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonRelease) {
        auto* sb = static_cast<QScrollBar*>(watched);
        if (!sb->isSliderDown()) {
          const int bar = sb == frame->bars[SB_VERT] ? SB_VERT : SB_HORZ;
          QMetaObject::invokeMethod(sb, [f = frame, bar] { f->Send(bar, SB_ENDSCROLL, 0); },
                                    Qt::QueuedConnection);
        }
      }
      return false;
    }
  };

  HWND handle_;
  QGridLayout* layout_;
  ReleaseWatch releaseWatch_;
};

void ClientWidget::wheelEvent(QWheelEvent* e) {
  auto* frame = static_cast<FrameWidget*>(window());
  QPoint delta = e->angleDelta();
  if (e->modifiers() & Qt::ShiftModifier) delta = QPoint(delta.x() + delta.y(), 0);
  const bool sideways = delta.x() != 0 && std::abs(delta.x()) >= std::abs(delta.y());
  const int bar = sideways ? SB_HORZ : SB_VERT;
  int& pending = wheelRest_[bar];
  pending += sideways ? delta.x() : delta.y();
  const int notches = pending / 120;
  pending -= notches * 120;
  e->accept();
  if (notches == 0 || !frame->bars[bar]->isVisibleTo(frame)) return;
  // Wheel up (positive) scrolls back towards the top or the left.
  const int code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
  const int steps = std::abs(notches) * std::max(QApplication::wheelScrollLines(), 1);
  for (int i = 0; i < steps && FindWindow(handle_); ++i) frame->Send(bar, code, 0);
  if (FindWindow(handle_)) frame->Send(bar, SB_ENDSCROLL, 0);
}

FrameWidget* FrameOf(HWND h) {
  Window* w = FindWindow(h);
  if (!w || w->kind != WindowKind::Frame) return nullptr;
  return static_cast<FrameWidget*>(w->widget);
}

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QColor BackgroundOf(const Window& w) {
  bool isNull = false;
  const COLORREF c = BrushColor(w.background, &isNull);
  return isNull ? QColor(Qt::white) : ColorOf(c);
}

RECT ClientRectOf(const Window& w) {
  RECT r{0, 0, 0, 0};
  if (w.client) {
    r.right = w.client->width();
    r.bottom = w.client->height();
  }
  return r;
}

void AddInvalid(Window& w, const RECT& r, bool erase) {
  const RECT client = ClientRectOf(w);
  RECT clipped{std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
               std::min(r.bottom, client.bottom)};
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return;
  if (!w.invalid) {
    w.invalidRect = clipped;
  } else {
    w.invalidRect.left = std::min(w.invalidRect.left, clipped.left);
    w.invalidRect.top = std::min(w.invalidRect.top, clipped.top);
    w.invalidRect.right = std::max(w.invalidRect.right, clipped.right);
    w.invalidRect.bottom = std::max(w.invalidRect.bottom, clipped.bottom);
  }
  w.invalid = true;
  if (erase) w.eraseNeeded = true;
}

void ClientWidget::resizeEvent(QResizeEvent* e) {
  Window* w = FindWindow(handle_);
  if (!w) return;
  ResizeSurface(BackgroundOf(*w));
  if (w->paintsOpen > 0) w->resizedWhilePainting = true;
  const QSize old = e->oldSize();
  if ((w->classStyle & (CS_HREDRAW | CS_VREDRAW)) || !old.isValid()) {
    AddInvalid(*w, ClientRectOf(*w), true);
  } else {
    if (width() > old.width()) AddInvalid(*w, RECT{old.width(), 0, width(), height()}, true);
    if (height() > old.height()) AddInvalid(*w, RECT{0, old.height(), width(), height()}, true);
  }
  QWidget* top = window();
  const WPARAM kind = top->isMinimized() ? SIZE_MINIMIZED : top->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
  ProgramCall call;
  SendMessage(handle_, WM_SIZE, kind, MAKELONG(static_cast<WORD>(width()), static_cast<WORD>(height())));
}

void SetBarVisible(Window& w, int bar) {
  FrameWidget* f = static_cast<FrameWidget*>(w.widget);
  const bool show = w.bars[bar].min != w.bars[bar].max;
  if (f->bars[bar]->isVisibleTo(f) == show) return;
  f->bars[bar]->setVisible(show);
  // The client area grows or shrinks now, as the window procedure expects
  // right after changing the range.
  f->Relayout();
}

}  // namespace

LRESULT FrameDefault(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND h = w.handle;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      if (w.background == 0) return 0;
      bool isNull = false;
      BrushColor(w.background, &isNull);
      if (isNull) return 0;
      const RECT r = ClientRectOf(w);
      FillRect(static_cast<HDC>(wParam), &r, w.background);
      return 1;
    }
    case WM_SETCURSOR:
      if (LOWORD(static_cast<DWORD>(lParam)) == HTCLIENT && w.classCursor) {
        SetCursor(w.classCursor);
        return TRUE;
      }
      SetCursor(LoadCursor(0, IDC_ARROW));
      return FALSE;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          if (!w.closeGrayed) SendMessage(h, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(h, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29)))
        SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SETTEXT:
      w.text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      if (w.widget) w.widget->setWindowTitle(FromAnsi(w.text));
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPSTR>(lParam);
      if (!out || wParam == 0) return 0;
      const size_t n = std::min(w.text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w.text.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w.text.size());
    default:
      return 0;
  }
}

HWND NextWindowToPaint(HWND filter) {
  for (HWND h : AllWindows()) {
    if (filter && h != filter) continue;
    Window* w = FindWindow(h);
    if (!w || w->kind != WindowKind::Frame || !w->invalid) continue;
    if (!w->widget->isVisible() || w->widget->isMinimized()) continue;
    return h;
  }
  return 0;
}

QImage* ClientSurface(HWND frame) {
  FrameWidget* f = FrameOf(frame);
  return f ? &f->client->surface : nullptr;
}

void SurfaceChanged(HWND frame) {
  if (FrameWidget* f = FrameOf(frame)) f->client->update();
}

void ScrollBarReleased(HWND frame, int bar) {
  if (FrameWidget* f = FrameOf(frame)) f->Send(bar, SB_ENDSCROLL, 0);
}

bool ScrollBarShown(HWND frame, int bar) {
  FrameWidget* f = FrameOf(frame);
  return f && bar >= 0 && bar <= 1 && f->bars[bar]->isVisibleTo(f);
}

void TriggerScrollAction(HWND frame, int bar, int code) {
  FrameWidget* f = FrameOf(frame);
  if (!f || bar < 0 || bar > 1) return;
  QAbstractSlider::SliderAction action;
  switch (code) {
    case SB_LINEUP: action = QAbstractSlider::SliderSingleStepSub; break;
    case SB_LINEDOWN: action = QAbstractSlider::SliderSingleStepAdd; break;
    case SB_PAGEUP: action = QAbstractSlider::SliderPageStepSub; break;
    case SB_PAGEDOWN: action = QAbstractSlider::SliderPageStepAdd; break;
    case SB_TOP: action = QAbstractSlider::SliderToMinimum; break;
    case SB_BOTTOM: action = QAbstractSlider::SliderToMaximum; break;
    default: return;
  }
  f->bars[bar]->triggerAction(action);
  f->Send(bar, SB_ENDSCROLL, 0);
}

void DragScrollThumb(HWND frame, int bar, int pos) {
  FrameWidget* f = FrameOf(frame);
  if (!f || bar < 0 || bar > 1) return;
  QScrollBar* sb = f->bars[bar];
  sb->setSliderDown(true);
  sb->setSliderPosition(pos);
  sb->setSliderDown(false);
}

void DestroyFrameWidgets(Window& w) { ForgetMenusOf(w.handle); }

}  // namespace kvr::qt

using namespace kvr::qt;

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  const std::string key = Upper(wc->lpszClassName);
  auto& c = classes();
  if (c.count(key)) return 0;
  WindowClass cls;
  cls.name = wc->lpszClassName;
  cls.style = wc->style;
  cls.proc = wc->lpfnWndProc;
  cls.icon = wc->hIcon;
  cls.cursor = wc->hCursor;
  cls.background = wc->hbrBackground;
  if (wc->lpszMenuName) cls.menuName = wc->lpszMenuName;
  c.emplace(key, std::move(cls));
  static ATOM next = 0xC000;
  ATOM atom = next++;
  if (next == 0) next = 0xC000;
  return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  if (!className) return FALSE;
  return classes().erase(Upper(className)) ? TRUE : FALSE;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!className || !QApplication::instance()) return 0;
  auto it = classes().find(Upper(className));
  if (it == classes().end()) return 0;
  const WindowClass cls = it->second;
  EnsureInputFilter();

  Window& w = NewWindow(WindowKind::Frame);
  const HWND h = w.handle;
  w.wndProc = cls.proc;
  w.classStyle = cls.style;
  w.classCursor = cls.cursor;
  w.background = cls.background;
  w.style = style;
  w.owner = parent;
  w.text = windowName ? windowName : "";

  auto* frame = new FrameWidget(h);
  w.widget = frame;
  w.client = frame->client;
  RegisterWidget(frame, h);
  RegisterWidget(frame->client, h);
  AdoptAccessible(frame);
  AdoptAccessible(frame->client);
  frame->setWindowTitle(FromAnsi(w.text));
  QPixmap icon;
  if (cls.icon && IconPixmap(cls.icon, &icon)) frame->setWindowIcon(QIcon(icon));

  if (menu == 0 && !cls.menuName.empty()) menu = LoadMenuResource(cls.menuName.c_str());
  if (menu) {
    if (QWidget* bar = CreateMenuBar(h, menu)) {
      frame->SetMenuBar(bar);
      w.menu = menu;
    }
  }

  frame->bars[SB_HORZ]->setVisible(style & WS_HSCROLL);
  frame->bars[SB_VERT]->setVisible(style & WS_VSCROLL);
  if (!(style & WS_HSCROLL)) w.bars[SB_HORZ] = ScrollBarState{0, 0, 0};
  if (!(style & WS_VSCROLL)) w.bars[SB_VERT] = ScrollBarState{0, 0, 0};

  // The default size fits the screen as it is at this scale, with room left
  // for the frame the window manager adds.
  int defaultWidth = 640, defaultHeight = 480;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    defaultWidth = std::min(defaultWidth, room.width() * 9 / 10);
    defaultHeight = std::min(defaultHeight, room.height() * 9 / 10);
  }
  const int cx = width == CW_USEDEFAULT ? defaultWidth : width;
  const int cy = (width == CW_USEDEFAULT || height == CW_USEDEFAULT) ? defaultHeight : height;
  frame->resize(std::max(cx, 1), std::max(cy, 1));
  if (x != CW_USEDEFAULT) frame->move(x, y);
  frame->Relayout();
  frame->client->ResizeSurface(BackgroundOf(w));

  CREATESTRUCT cs{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName,
                  className};
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindow(h)) return 0;
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL DestroyWindow(HWND window) {
  Window* w = FindWindow(window);
  if (!w) return FALSE;
  // Owned windows go first, as they would with their owner.
  for (HWND other : AllWindows()) {
    Window* o = FindWindow(other);
    if (o && o->kind != WindowKind::Control && o->owner == window) DestroyWindow(other);
  }
  w = FindWindow(window);
  if (!w) return TRUE;
  switch (w->kind) {
    case WindowKind::Frame: {
      SendMessage(window, WM_DESTROY, 0, 0);
      w = FindWindow(window);
      if (!w) return TRUE;
      ReleaseWindowDcs(window);
      DestroyFrameWidgets(*w);
      RetireWindow(window);
      return TRUE;
    }
    case WindowKind::Dialog: {
      w->ended = true;
      SendMessage(window, WM_DESTROY, 0, 0);
      w = FindWindow(window);
      if (!w) return TRUE;
      for (HWND c : w->controls) RetireWindow(c);
      if (w->font) DeleteObject(w->font);
      ForgetOpenDialog(window);
      ForgetMenusOf(window);
      RetireWindow(window);
      return TRUE;
    }
    case WindowKind::Control:
      if (w->widget) w->widget->hide();
      RetireWindow(window);
      return TRUE;
  }
  return FALSE;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(window);
  if (!w) return 0;
  if (w->kind == WindowKind::Control) return ControlMessage(*w, message, wParam, lParam);
  return FrameDefault(*w, message, wParam, lParam);
}

BOOL ShowWindow(HWND window, int command) {
  Window* w = FindWindow(window);
  if (!w || !w->widget) return FALSE;
  QWidget* widget = w->widget;
  const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
  const bool minimize = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
  if (minimize && !w->shownNormal && widget->isWindow()) {
    // A window minimized before it was ever shown keeps, without a window
    // manager, the hidden state it was first mapped with, whatever later
    // shows say. So the minimize waits until the program next takes
    // messages, and a normal show before then cancels it.
    if (!w->minimizePending) {
      w->minimizePending = true;
      QTimer::singleShot(0, widget, [window] {
        Window* pending = FindWindow(window);
        if (!pending || !pending->minimizePending) return;
        pending->minimizePending = false;
        pending->widget->showMinimized();
      });
    }
    return wasVisible;
  }
  if (!minimize) w->minimizePending = false;
  if (!minimize && command != SW_HIDE) w->shownNormal = true;
  switch (command) {
    case SW_HIDE: widget->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: widget->showMinimized(); break;
    case SW_SHOWMAXIMIZED: widget->showMaximized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: widget->showNormal(); break;
    default: widget->show(); break;
  }
  if (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE ||
      command == SW_SHOWMAXIMIZED) {
    if (widget->isWindow()) widget->activateWindow();
  }
  return wasVisible;
}

void UpdateWindow(HWND window) {
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame || !w->invalid) return;
  if (!w->widget->isVisible() || w->widget->isMinimized()) return;
  SendMessage(window, WM_PAINT, 0, 0);
}

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  Window* w = FindWindow(window);
  if (!w) return;
  if (w->kind != WindowKind::Frame) {
    if (w->widget) w->widget->update();
    return;
  }
  AddInvalid(*w, rect ? *rect : ClientRectOf(*w), erase != FALSE);
}

void ValidateRect(HWND window, const RECT* rect) {
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame) return;
  if (rect && !(rect->left <= w->invalidRect.left && rect->top <= w->invalidRect.top &&
                rect->right >= w->invalidRect.right && rect->bottom >= w->invalidRect.bottom))
    return;  // the invalid area is one rectangle; a part of it stays invalid
  w->invalid = false;
  w->eraseNeeded = false;
}

void SetWindowText(HWND window, LPCSTR text) {
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int GetWindowText(HWND window, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  return static_cast<int>(
      SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLength(HWND window) { return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0)); }

void GetClientRect(HWND window, RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  Window* w = FindWindow(window);
  if (!w) return;
  // A list box: inside its border and scroll bar, worked out from the control's
  // own size, so that it holds before the dialog is first shown
  // (WM_INITDIALOG), when the viewport is not laid out yet.
  if (auto* area = w->widget ? qobject_cast<QAbstractScrollArea*>(w->widget) : nullptr;
      area && w->client == area->viewport()) {
    QRect inner = area->contentsRect();
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
      inner.setWidth(inner.width() - area->verticalScrollBar()->sizeHint().width());
    if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
      inner.setHeight(inner.height() - area->horizontalScrollBar()->sizeHint().height());
    rect->right = std::max(inner.width(), 0);
    rect->bottom = std::max(inner.height(), 0);
    return;
  }
  if (!w->client) return;
  rect->right = w->client->width();
  rect->bottom = w->client->height();
}

void GetWindowRect(HWND window, RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  Window* w = FindWindow(window);
  if (!w || !w->widget) return;
  const QRect g = w->widget->isWindow() ? w->widget->frameGeometry()
                                        : QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
  *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// A control's place is given on its dialog; one inside a group widget sits
// in that group's coordinates.
static QPoint PlaceInParent(const Window& w, int x, int y) {
  Window* dialog = w.kind == WindowKind::Control ? FindWindow(w.parent) : nullptr;
  QWidget* parent = w.widget->parentWidget();
  if (!dialog || !dialog->widget || !parent || parent == dialog->widget) return QPoint(x, y);
  return parent->mapFrom(dialog->widget, QPoint(x, y));
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  Window* w = FindWindow(window);
  if (!w || !w->widget) return FALSE;
  const QPoint at = PlaceInParent(*w, x, y);
  w->widget->setGeometry(at.x(), at.y(), std::max(width, 1), std::max(height, 1));
  if (w->kind == WindowKind::Frame) static_cast<FrameWidget*>(w->widget)->Relayout();
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window* w = FindWindow(window);
  if (!w || !w->widget) return FALSE;
  QWidget* widget = w->widget;
  if (!(flags & SWP_NOMOVE)) widget->move(PlaceInParent(*w, x, y));
  if (!(flags & SWP_NOSIZE)) widget->resize(std::max(width, 1), std::max(height, 1));
  if (w->kind == WindowKind::Frame) static_cast<FrameWidget*>(widget)->Relayout();
  if (flags & SWP_SHOWWINDOW) widget->show();
  if (flags & SWP_HIDEWINDOW) widget->hide();
  return TRUE;
}

BOOL IsWindow(HWND window) { return FindWindow(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
  Window* w = FindWindow(window);
  return w && w->widget && w->widget->isVisible() ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = FindWindow(window);
  return w && w->enabled && w->modalDisabled == 0 ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = FindWindow(window);
  if (!w) return FALSE;
  const BOOL wasDisabled = w->enabled ? FALSE : TRUE;
  w->enabled = enable != FALSE;
  if (w->widget) w->widget->setEnabled(w->enabled);
  return wasDisabled;
}

HWND GetParent(HWND window) {
  Window* w = FindWindow(window);
  if (!w) return 0;
  return w->kind == WindowKind::Control ? w->parent : w->owner;
}

void SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL) {
  if (auto* rec = kvr::test::ActiveScrollRecorder())
    rec->Record(kvr::test::ScrollCall{window, bar, true, minPos, maxPos, 0});
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame || bar < SB_HORZ || bar > SB_VERT) return;
  if (maxPos < minPos) maxPos = minPos;
  ScrollBarState& s = w->bars[bar];
  s.min = minPos;
  s.max = maxPos;
  s.pos = std::clamp(s.pos, minPos, maxPos);
  QScrollBar* sb = static_cast<FrameWidget*>(w->widget)->bars[bar];
  sb->setRange(minPos, maxPos);
  // The paint sets the range every time; a thumb the mouse holds stays under it.
  if (!sb->isSliderDown()) sb->setValue(s.pos);
  SetBarVisible(*w, bar);
}

void GetScrollRange(HWND window, int bar, int* minPos, int* maxPos) {
  Window* w = FindWindow(window);
  int lo = 0, hi = 0;
  if (w && w->kind == WindowKind::Frame && bar >= SB_HORZ && bar <= SB_VERT) {
    lo = w->bars[bar].min;
    hi = w->bars[bar].max;
  }
  if (minPos) *minPos = lo;
  if (maxPos) *maxPos = hi;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL) {
  if (auto* rec = kvr::test::ActiveScrollRecorder())
    rec->Record(kvr::test::ScrollCall{window, bar, false, 0, 0, pos});
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame || bar < SB_HORZ || bar > SB_VERT) return 0;
  ScrollBarState& s = w->bars[bar];
  const int previous = s.pos;
  s.pos = std::clamp(pos, s.min, s.max);
  // A thumb the mouse holds stays where the mouse has it; the release
  // reports that place, and the bar takes the procedure's position after it.
  QScrollBar* sb = static_cast<FrameWidget*>(w->widget)->bars[bar];
  if (!sb->isSliderDown()) sb->setValue(s.pos);
  return previous;
}

int GetScrollPos(HWND window, int bar) {
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame || bar < SB_HORZ || bar > SB_VERT) return 0;
  return w->bars[bar].pos;
}

void DragAcceptFiles(HWND window, BOOL accept) {
  Window* w = FindWindow(window);
  if (!w || w->kind != WindowKind::Frame) return;
  w->acceptFiles = accept != FALSE;
  w->widget->setAcceptDrops(w->acceptFiles);
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR out, UINT size) {
  auto it = drops().find(drop);
  if (it == drops().end()) return 0;
  const auto& files = it->second.hostPaths;
  if (index == 0xFFFF || index == 0xFFFFFFFFu) return static_cast<UINT>(files.size());
  if (index >= files.size()) return 0;
  // A name the program cannot carry, or that no drive holds, is not handed on.
  const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(files[index], SIZE_MAX);
  const std::string& dos = taken.dos;
  if (taken.refusal != kvr::dos::Refusal::None) {
    if (out && size > 0) out[0] = '\0';
    return 0;
  }
  const size_t length = dos.size();
  if (!out) return static_cast<UINT>(length);
  if (size == 0) return 0;
  if (length + 1 > size) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, dos.c_str(), length + 1);
  return static_cast<UINT>(length);
}

std::string DragQueryHostPath(HDROP drop, UINT index) {
  auto it = drops().find(drop);
  if (it == drops().end() || index >= it->second.hostPaths.size()) return std::string();
  return it->second.hostPaths[index];
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  auto it = drops().find(drop);
  if (it == drops().end() || !point) return FALSE;
  *point = it->second.point;
  return TRUE;
}

void DragFinish(HDROP drop) { drops().erase(drop); }
