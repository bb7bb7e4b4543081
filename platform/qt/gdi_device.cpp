// GDI over QPainter: stock objects, fonts from LOGFONT, device contexts that
// draw into a window's client image, and the display list the tests read.
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/qt/window_system.h"
#include "platform/ui_test_support.h"

namespace kvr::qt {
namespace {

enum class ObjectKind { Font, Brush, Pen };

// One record serves all three kinds: fonts use logFont, font and the metrics, while brushes and
// pens use color and isNull. A font's metrics stay unset until MetricsOf is first asked for them.
struct GdiObject {
  ObjectKind kind = ObjectKind::Font;
  bool stock = false;
  LOGFONT logFont{};
  QFont font;
  bool metricsKnown = false;
  TEXTMETRIC metrics{};
  COLORREF color = 0;
  bool isNull = false;
};

// Selected objects are held as handles, not pointers, so deleting one that is still selected
// leaves no dangling pointer here; FontObject deals with a font handle that no longer resolves.
struct DeviceContext {
  HWND window = 0;
  bool paint = false;       // from BeginPaint: clipped to the invalid area
  bool onSurface = false;   // draws into a frame's client image
  RECT clip{0, 0, 0, 0};
  HFONT font = 0;
  HBRUSH brush = 0;
  HPEN pen = 0;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int record = -1;  // index in the paint recorder, -1 when none
  PrinterDevice* printer = nullptr;  // a printer's context: the device it owns
  HFONT printerFont = 0;             // and its default font
};

// Objects and contexts live in separate tables with separate counters, so a font and a context can
// carry the same number. The stock map only points from a stock index to a handle in objects.
struct Gdi {
  std::map<HGDIOBJ, GdiObject> objects;
  std::map<int, HGDIOBJ> stock;
  std::map<HDC, DeviceContext> dcs;
  HGDIOBJ nextObject = 0x0100;
  HDC nextDc = 0x0100;
  int failFontIn = 0;  // the nth CreateFontIndirect from now fails
};

Gdi& gdi() {
  static Gdi g;
  return g;
}

// Hands out the next number not in use, skipping 0 because 0 means failure to the callers. A
// counter that wraps to 0 restarts at 0x0100. After 0x10000 taken candidates it gives up and
// returns 0.
template <class Map, class Key>
Key FreeKey(Map& map, Key& next) {
  for (int tries = 0; tries < 0x10000; ++tries) {
    Key candidate = next++;
    if (next == 0) next = 0x0100;
    if (candidate != 0 && map.find(candidate) == map.end()) return candidate;
  }
  return 0;
}

// Takes the preferred family only if it is installed; otherwise the system's own font of the same
// sort, so the result names a family Qt can resolve.
QString Family(const char* preferred, QFontDatabase::SystemFont fallback) {
  const QString wanted = QString::fromLatin1(preferred);
  if (QFontDatabase::families().contains(wanted)) return wanted;
  return QFontDatabase::systemFont(fallback).family();
}

// The low two bits of lfPitchAndFamily hold the pitch and the high four the family, so either a
// fixed pitch or the FF_MODERN family is enough.
bool IsFixed(const LOGFONT& lf) {
  return (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
}

// The pixel size and look of a LOGFONT. Full hinting keeps every advance a
// whole number of pixels, so text lines up with its measured width.
QFont FontFrom(const LOGFONT& lf) {
  // lfFaceName may fill all LF_FACESIZE bytes with no terminator, so the copy has one byte more
  // and ends itself.
  char face[LF_FACESIZE + 1];
  std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
  face[LF_FACESIZE] = '\0';
  QString family = FromAnsi(face);
  if (family.isEmpty())
    family = IsFixed(lf) ? Family("DejaVu Sans Mono", QFontDatabase::FixedFont)
                         : Family("DejaVu Sans", QFontDatabase::GeneralFont);
  QFont font(family);
  font.setStyleHint(IsFixed(lf) ? QFont::Monospace : QFont::SansSerif);
  font.setHintingPreference(QFont::PreferFullHinting);
  // A height of 0 asks for the default, 13 pixels here. A negative height is the character size
  // itself: -13 also gives 13.
  int pixels = 13;
  if (lf.lfHeight < 0) {
    pixels = -lf.lfHeight;
  } else if (lf.lfHeight > 0) {
    // A cell height: the largest size whose line height fits in it.
    pixels = lf.lfHeight;
    // With lfHeight 16 this tries 16, 15, 14 and so on until the line height is at most 16. It
    // stops at 1 pixel even if that is still too tall.
    for (; pixels > 1; --pixels) {
      font.setPixelSize(pixels);
      if (QFontMetrics(font).height() <= lf.lfHeight) break;
    }
  }
  font.setPixelSize(std::max(pixels, 1));
  // A weight of 0 or less means "don't care" and becomes normal; others are held to Qt's usual
  // range, so 1000 becomes 900.
  font.setWeight(lf.lfWeight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 100, 900)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  return font;
}

// The height is stored negative so that FontFrom takes it as the character size and doesn't search
// for a cell that fits. A face name that is too long is cut to fit and still terminated.
LOGFONT LogFontOf(const char* face, int pixels, BYTE pitchAndFamily) {
  LOGFONT lf{};
  lf.lfHeight = -pixels;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfPitchAndFamily = pitchAndFamily;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return lf;
}

// Measures once per object and keeps the result, which holds because an object's font isn't
// changed after AddObject. The reference points into the object, so it lasts only until
// DeleteObject erases it.
const TEXTMETRIC& MetricsOf(GdiObject& o) {
  if (o.metricsKnown) return o.metrics;
  const QFontMetrics fm(o.font);
  TEXTMETRIC& tm = o.metrics;
  tm = TEXTMETRIC{};
  tm.tmHeight = fm.height();
  tm.tmAscent = fm.ascent();
  tm.tmDescent = fm.descent();
  // Internal leading is the part of the line height beyond the character size: a height of 16 for
  // a 13 pixel font gives 3. It is never negative.
  tm.tmInternalLeading = std::max(0, fm.height() - QFontInfo(o.font).pixelSize());
  tm.tmExternalLeading = std::max(0, fm.leading());
  tm.tmAveCharWidth = fm.averageCharWidth();
  // The widest character the program can put on screen (Windows-1252).
  int widest = 0;
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c >= 0x7F && c < 0xA0) continue;
    const char ch = static_cast<char>(c);
    widest = std::max(widest, fm.horizontalAdvance(FromAnsi(std::string_view(&ch, 1))));
  }
  tm.tmMaxCharWidth = widest;
  tm.tmWeight = o.logFont.lfWeight <= 0 ? FW_NORMAL : o.logFont.lfWeight;
  tm.tmItalic = o.logFont.lfItalic ? 1 : 0;
  tm.tmUnderlined = o.logFont.lfUnderline ? 1 : 0;
  tm.tmStruckOut = o.logFont.lfStrikeOut ? 1 : 0;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  // The TMPF_FIXED_PITCH bit works against its name in Windows: when set, it means a variable
  // pitch. That is why the fixed font goes without it.
  tm.tmPitchAndFamily = IsFixed(o.logFont) ? FF_MODERN : static_cast<BYTE>(FF_SWISS | TMPF_FIXED_PITCH);
  tm.tmCharSet = ANSI_CHARSET;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  o.metricsKnown = true;
  return tm;
}

// Returns 0 and drops the object when no handle is free. Callers pass that 0 on as their own
// failure value.
HGDIOBJ AddObject(GdiObject o) {
  auto& g = gdi();
  const HGDIOBJ h = FreeKey(g.objects, g.nextObject);
  if (h == 0) return 0;
  g.objects.emplace(h, std::move(o));
  return h;
}

// The pointer stays good while other objects come and go, since a std::map doesn't move its
// entries; only erasing this object ends it.
GdiObject* ObjectOf(HGDIOBJ h) {
  auto& g = gdi();
  auto it = g.objects.find(h);
  return it == g.objects.end() ? nullptr : &it->second;
}

// Builds a new stock object on each call; GetStockObject keeps the handle so that this happens
// once per index. An index not listed gives 0.
HGDIOBJ MakeStock(int which) {
  GdiObject o;
  o.stock = true;
  switch (which) {
    case WHITE_BRUSH: o.kind = ObjectKind::Brush; o.color = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.kind = ObjectKind::Brush; o.color = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.kind = ObjectKind::Brush; o.color = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.kind = ObjectKind::Brush; o.color = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.kind = ObjectKind::Brush; o.color = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.kind = ObjectKind::Brush; o.isNull = true; break;
    case WHITE_PEN: o.kind = ObjectKind::Pen; o.color = RGB(255, 255, 255); break;
    case BLACK_PEN: o.kind = ObjectKind::Pen; o.color = RGB(0, 0, 0); break;
    case NULL_PEN: o.kind = ObjectKind::Pen; o.isNull = true; break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
      // Font families can't be looked up before the Qt application exists. GetStockObject doesn't
      // keep this 0, so a later call tries again.
      if (!QGuiApplication::instance()) return 0;
      const QString family = Family("DejaVu Sans Mono", QFontDatabase::FixedFont);
      o.logFont = LogFontOf(ToAnsi(family).c_str(), 13, FIXED_PITCH | FF_MODERN);
      o.font = FontFrom(o.logFont);
      break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: {
      if (!QGuiApplication::instance()) return 0;
      const QString family = Family("DejaVu Sans", QFontDatabase::GeneralFont);
      o.logFont = LogFontOf(ToAnsi(family).c_str(), 13, VARIABLE_PITCH | FF_SWISS);
      o.font = FontFrom(o.logFont);
      break;
    }
    default:
      return 0;
  }
  return AddObject(std::move(o));
}

DeviceContext* DcOf(HDC dc) {
  auto& g = gdi();
  auto it = g.dcs.find(dc);
  return it == g.dcs.end() ? nullptr : &it->second;
}

// A context whose font was deleted, or whose handle isn't a font, is moved to the system font for
// good: the new handle is written back to dc.font, not just used for this call.
GdiObject& FontObject(DeviceContext& dc) {
  GdiObject* o = ObjectOf(dc.font);
  if (!o || o->kind != ObjectKind::Font) {
    dc.font = GetStockObject(SYSTEM_FONT);
    o = ObjectOf(dc.font);
  }
  return *o;
}

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A RECT leaves out its right and bottom edges, but a QRect built from two points includes both.
// RECT 0,0,10,5 therefore ends at 9,4 and is 10 wide and 5 high.
QRect RectOf(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// Runs draw with a painter on the context's window image, if it has one.
template <class Draw>
void Paint(DeviceContext& dc, HDC handle, Draw draw) {
  if (!dc.onSurface) return;
  QImage* surface = ClientSurface(dc.window);
  if (!surface || surface->isNull()) return;
  {
    // The inner block ends the painter before SurfaceChanged runs, so the image is no longer being
    // painted on when the window hears of the change.
    QPainter p(surface);
    // Only BeginPaint contexts are clipped; one from GetDC may draw anywhere on the client image.
    if (dc.paint) p.setClipRect(RectOf(dc.clip));
    draw(p);
  }
  (void)handle;
  SurfaceChanged(dc.window);
}

// A context in its start state: black on white, opaque, the stock brush and pen.
DeviceContext StartState(HFONT font) {
  DeviceContext dc;
  dc.font = font;
  dc.brush = GetStockObject(WHITE_BRUSH);
  dc.pen = GetStockObject(BLACK_PEN);
  return dc;
}

// The context is copied into the table, so later changes must go through DcOf. Returns 0 when no
// handle is free.
HDC AddDc(const DeviceContext& dc) {
  auto& g = gdi();
  const HDC h = FreeKey(g.dcs, g.nextDc);
  if (h != 0) g.dcs.emplace(h, dc);
  return h;
}

HDC NewDc(HWND window, bool paint, bool onSurface, const RECT& clip) {
  DeviceContext dc = StartState(GetStockObject(SYSTEM_FONT));
  dc.window = window;
  dc.paint = paint;
  dc.onSurface = onSurface;
  dc.clip = clip;
  // A recording is tied to the context when it is made. The clip is passed on only for a paint; a
  // GetDC context is recorded with an empty rectangle.
  if (auto* rec = kvr::test::ActivePaintRecorder())
    dc.record = rec->Begin(window, paint, paint ? clip : RECT{0, 0, 0, 0});
  return AddDc(dc);
}

// A context made while no recorder was active keeps record -1 and stays out of the display list,
// even if a recorder starts before it draws.
void Record(DeviceContext& dc, kvr::test::DrawOp op) {
  auto* rec = kvr::test::ActivePaintRecorder();
  if (rec && dc.record >= 0) rec->Add(dc.record, std::move(op));
}

// Only the context goes; the objects selected into it stay in the object table. An unknown handle
// is ignored.
void EndDc(HDC h) { gdi().dcs.erase(h); }

}  // namespace

// On failure *out is left untouched.
bool FontOfObject(HFONT font, QFont* out) {
  GdiObject* o = ObjectOf(font);
  if (!o || o->kind != ObjectKind::Font || !out) return false;
  *out = o->font;
  return true;
}

// The LOGFONT describes the font Qt really resolved, through QFontInfo, while the QFont is kept as
// given. Each call adds another object, which stays until DeleteObject.
HFONT FontHandleFor(const QFont& font) {
  GdiObject o;
  o.kind = ObjectKind::Font;
  const QFontInfo info(font);
  o.logFont = LogFontOf(ToAnsi(info.family()).c_str(), info.pixelSize(),
                        info.fixedPitch() ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS));
  o.logFont.lfItalic = info.italic() ? 1 : 0;
  o.logFont.lfWeight = info.weight();
  o.font = font;
  return AddObject(std::move(o));
}

void DialogBaseUnits(const QFont& font, int* x, int* y) {
  const QFontMetrics fm(font);
  int sum = 0;
  for (char c = 'a'; c <= 'z'; ++c) sum += fm.horizontalAdvance(QChar(c));
  for (char c = 'A'; c <= 'Z'; ++c) sum += fm.horizontalAdvance(QChar(c));
  // The 52 letter widths divided by 26 give twice the average, and adding 1 before halving rounds
  // it. A sum of 390 gives 15, then 16 / 2 = 8 for an average of 7.5. Both units are at least 1,
  // so they can be divided by.
  if (x) *x = std::max(1, (sum / 26 + 1) / 2);
  if (y) *y = std::max(1, fm.height());
}

// Color 0 is also black, so a caller that must tell black from no brush has to look at isNull.
// Unknown handles and objects that aren't brushes count as null.
COLORREF BrushColor(HBRUSH brush, bool* isNull) {
  GdiObject* o = ObjectOf(brush);
  const bool none = !o || o->kind != ObjectKind::Brush || o->isNull;
  if (isNull) *isNull = none;
  return none ? 0 : o->color;
}

// Printer contexts, and those GetDC gives for anything but a frame, have window 0. Pass a real
// window handle, or those would go too.
void ReleaseWindowDcs(HWND window) {
  auto& dcs = gdi().dcs;
  for (auto it = dcs.begin(); it != dcs.end();) {
    if (it->second.window == window)
      it = dcs.erase(it);
    else
      ++it;
  }
}

// Does the same as CreateFontIndirect but leaves the failure countdown alone, so a font made here
// doesn't use up a failure that a test has planned.
HFONT MakeFont(const LOGFONT& font) {
  if (!QGuiApplication::instance()) return 0;
  GdiObject o;
  o.kind = ObjectKind::Font;
  o.logFont = font;
  o.font = FontFrom(font);
  return AddObject(std::move(o));
}

// Doesn't go through NewDc: there is no window, no surface and no recording. TextOut tells such a
// context by its printer pointer and draws on the printer's page.
HDC NewPrinterDc(PrinterDevice* device, HFONT defaultFont) {
  DeviceContext dc = StartState(defaultFont);
  dc.printerFont = defaultFont;
  dc.printer = device;
  return AddDc(dc);
}

PrinterDevice* PrinterOfDc(HDC dc) {
  DeviceContext* d = DcOf(dc);
  return d ? d->printer : nullptr;
}

// Hands the device and its font back to the caller before the context is erased, because d points
// into the table. An ordinary context gives nulls and stays alive.
void EndPrinterDc(HDC dc, PrinterDevice** device, HFONT* defaultFont) {
  DeviceContext* d = DcOf(dc);
  *device = d ? d->printer : nullptr;
  *defaultFont = d ? d->printerFont : 0;
  if (!d || !d->printer) return;
  gdi().dcs.erase(dc);
}

// Counts down once per call and is true only on the step from 1 to 0. Set to 3, two calls pass,
// the third fails, and later ones pass again because 0 means off.
bool FailFontCreationNow() {
  auto& g = gdi();
  if (g.failFontIn <= 0) return false;
  return --g.failFontIn == 0;
}

}  // namespace kvr::qt

namespace kvr::test {
// 0 or a negative number turns a planned failure off.
void FailFontCreation(int nth) { kvr::qt::gdi().failFontIn = nth < 0 ? 0 : nth; }
}  // namespace kvr::test

using namespace kvr::qt;

HGDIOBJ GetStockObject(int object) {
  auto& g = gdi();
  auto it = g.stock.find(object);
  if (it != g.stock.end()) return it->second;
  const HGDIOBJ h = MakeStock(object);
  // Only a success is remembered, so an index that failed is built afresh at the next request.
  if (h) g.stock[object] = h;
  return h;
}

// The object's kind decides which of the three slots it replaces. The previous handle returned is
// what the program selects back later; 0 means the context or the object is unknown.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* d = DcOf(dc);
  GdiObject* o = ObjectOf(object);
  if (!d || !o) return 0;
  HGDIOBJ previous = 0;
  switch (o->kind) {
    case ObjectKind::Font: previous = d->font; d->font = object; break;
    case ObjectKind::Brush: previous = d->brush; d->brush = object; break;
    case ObjectKind::Pen: previous = d->pen; d->pen = object; break;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = ObjectOf(object);
  if (!o) return FALSE;
  // Deleting a stock object succeeds without doing anything, since other contexts share it through
  // the stock map.
  if (o->stock) return TRUE;
  gdi().objects.erase(object);
  return TRUE;
}

int GetObject(HGDIOBJ object, int size, void* out) {
  GdiObject* o = ObjectOf(object);
  if (!o || !out || size <= 0) return 0;
  if (o->kind == ObjectKind::Font) {
    // A smaller buffer gets only the first bytes of the structure, and the result is the count
    // copied.
    const int n = std::min(size, static_cast<int>(sizeof(LOGFONT)));
    std::memcpy(out, &o->logFont, static_cast<size_t>(n));
    return n;
  }
  if (o->kind == ObjectKind::Brush) {
    // Style 1 is BS_NULL and 0 is BS_SOLID. Pens fall through to the final 0.
    LOGBRUSH lb{o->isNull ? 1u : 0u, o->color, 0};
    const int n = std::min(size, static_cast<int>(sizeof(LOGBRUSH)));
    std::memcpy(out, &lb, static_cast<size_t>(n));
    return n;
  }
  return 0;
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font || !QGuiApplication::instance()) return 0;
  // Checked after the arguments, so calls that would fail anyway don't move the countdown.
  if (FailFontCreationNow()) return 0;
  GdiObject o;
  o.kind = ObjectKind::Font;
  o.logFont = *font;
  o.font = FontFrom(*font);
  return AddObject(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = ObjectKind::Brush;
  o.color = color;
  return AddObject(std::move(o));
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) return 0;
  *paint = PAINTSTRUCT{};
  Window* w = FindWindow(window);
  if (!w) return 0;
  RECT clip{0, 0, 0, 0};
  bool erase = false;
  bool onSurface = false;
  if (w->kind == WindowKind::Frame) {
    onSurface = true;
    if (w->invalid) clip = w->invalidRect;
    erase = w->eraseNeeded;
    // The frame is marked valid before WM_ERASEBKGND goes out. An area that the handler
    // invalidates is then kept for another paint instead of being wiped here.
    w->invalid = false;
    w->eraseNeeded = false;
    ++w->paintsOpen;
  }
  // A window that isn't a frame still gets a context, with an empty clip and no surface: it can
  // measure and be recorded, but its drawing reaches no image.
  const HDC dc = NewDc(window, true, onSurface, clip);
  paint->hdc = dc;
  paint->rcPaint = clip;
  paint->fErase = FALSE;
  if (erase && dc) {
    const LRESULT erased = SendMessage(window, WM_ERASEBKGND, dc, 0);
    // fErase stays TRUE when the handler returned 0, which tells the program that it has to paint
    // the background itself.
    paint->fErase = erased ? FALSE : TRUE;
    // Looked up only after the message, because the handler may have ended this context.
    DeviceContext* d = DcOf(dc);
    auto* rec = kvr::test::ActivePaintRecorder();
    if (d && rec && d->record >= 0) rec->MarkErased(d->record, erased != 0);
  }
  return dc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint) EndDc(paint->hdc);
  Window* w = FindWindow(window);
  // Only frames count their open paints, as in BeginPaint, and the test for 0 keeps an unmatched
  // EndPaint from taking the count below it.
  if (!w || w->kind != WindowKind::Frame || w->paintsOpen == 0) return;
  --w->paintsOpen;
  // The paint changed the window's size (a scroll bar came or went), so what
  // it drew was measured for a client area that is gone: paint once more,
  // whatever the paint validated.
  if (w->paintsOpen == 0 && w->resizedWhilePainting) {
    w->resizedWhilePainting = false;
    InvalidateRect(window, nullptr, TRUE);
  }
}

HDC GetDC(HWND window) {
  Window* w = FindWindow(window);
  const bool frame = w && w->kind == WindowKind::Frame;
  // Anything but a frame gets a context for window 0: text can be measured, nothing is drawn, and
  // GetDeviceCaps answers for the screen.
  return NewDc(frame ? window : 0, false, frame, RECT{0, 0, 0, 0});
}

int ReleaseDC(HWND, HDC dc) {
  if (!DcOf(dc)) return 0;
  EndDc(dc);
  return 1;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  DeviceContext* d = DcOf(dc);
  if (!d || !metrics) return FALSE;
  *metrics = MetricsOf(FontObject(*d));
  return TRUE;
}

DWORD GetTextExtent(HDC dc, LPCSTR text, int count) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  GdiObject& f = FontObject(*d);
  const QFontMetrics fm(f.font);
  const int width = (text && count > 0) ? fm.horizontalAdvance(FromAnsi(std::string_view(text, static_cast<size_t>(count)))) : 0;
  // Width goes in the low word and height in the high word: 50 wide and 16 high gives 0x00100032.
  // Each is cut to 16 bits.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(width), static_cast<WORD>(MetricsOf(f).tmHeight)));
}

DWORD GetTextExtentUtf8(HDC dc, const char* utf8, int bytes) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  GdiObject& f = FontObject(*d);
  const QFontMetrics fm(f.font);
  const int width = (utf8 && bytes > 0) ? fm.horizontalAdvance(QString::fromUtf8(utf8, bytes)) : 0;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(width), static_cast<WORD>(MetricsOf(f).tmHeight)));
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  DeviceContext* d = DcOf(dc);
  if (!d) return FALSE;
  const std::string ansi = (text && count > 0) ? std::string(text, static_cast<size_t>(count)) : std::string();
  GdiObject& f = FontObject(*d);
  const TEXTMETRIC& tm = MetricsOf(f);
  const QString s = FromAnsi(ansi);
  const QFont font = f.font;
  const DeviceContext state = *d;
  // On a printer, where a long job draws line after line, the text is shaped
  // once, for its width and its drawing both.
  QTextLayout shaped(s, font);
  QTextLine line;
  int width = 0;
  if (state.printer) {
    shaped.setCacheEnabled(true);
    shaped.beginLayout();
    line = shaped.createLine();
    shaped.endLayout();
    width = line.isValid() ? static_cast<int>(std::lround(line.horizontalAdvance())) : 0;
  } else {
    width = QFontMetrics(f.font).horizontalAdvance(s);
  }
  auto draw = [&](QPainter& p) {
    if (state.bkMode == OPAQUE) p.fillRect(QRect(x, y, width, tm.tmHeight), ColorOf(state.bkColor));
    p.setFont(font);
    p.setPen(ColorOf(state.textColor));
    if (line.isValid()) {
      shaped.draw(&p, QPointF(x, y + tm.tmAscent - line.ascent()));
    } else {
      p.drawText(QPoint(x, y + tm.tmAscent), s);
    }
  };
  if (!state.printer) Paint(*d, dc, draw);
  kvr::test::DrawOp op;
  op.kind = kvr::test::DrawOp::Kind::Text;
  op.text = ansi;
  op.x = x;
  op.y = y;
  char face[LF_FACESIZE + 1];
  std::memcpy(face, f.logFont.lfFaceName, LF_FACESIZE);
  face[LF_FACESIZE] = '\0';
  op.face = face;
  op.italic = f.logFont.lfItalic != 0;
  op.weight = tm.tmWeight;
  op.color = state.textColor;
  op.background = state.bkColor;
  op.opaque = state.bkMode == OPAQUE;
  op.rect = RECT{x, y, x + width, y + tm.tmHeight};
  if (state.printer) {
    QPainter* page = PrinterPage(state.printer);
    if (!page) return FALSE;
    draw(*page);
    kvr::test::NotePrintedText(std::move(op));
    // Last: the abort procedure may dispatch messages that paint other windows.
    PrinterLineDone(state.printer, dc);
    return TRUE;
  }
  Record(*d, std::move(op));
  return TRUE;
}

// A result of 0 can mean an unknown context or that the previous color was black.
COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  const COLORREF previous = d->textColor;
  d->textColor = color;
  return previous;
}

COLORREF GetTextColor(HDC dc) {
  DeviceContext* d = DcOf(dc);
  return d ? d->textColor : 0;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  const COLORREF previous = d->bkColor;
  d->bkColor = color;
  return previous;
}

COLORREF GetBkColor(HDC dc) {
  DeviceContext* d = DcOf(dc);
  return d ? d->bkColor : 0;
}

// Both valid modes are nonzero, so 0 clearly means a bad context or mode, and the mode in force is
// then unchanged.
int SetBkMode(HDC dc, int mode) {
  DeviceContext* d = DcOf(dc);
  if (!d || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  const int previous = d->bkMode;
  d->bkMode = mode;
  return previous;
}

int GetBkMode(HDC dc) {
  DeviceContext* d = DcOf(dc);
  return d ? d->bkMode : 0;
}

void InvertRect(HDC dc, const RECT* rect) {
  DeviceContext* d = DcOf(dc);
  if (!d || !rect) return;
  const QRect r = RectOf(*rect);
  Paint(*d, dc, [&](QPainter& p) {
    // XOR with white flips every color bit, so inverting the same rectangle a second time restores
    // it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(r, Qt::white);
  });
  kvr::test::DrawOp op;
  op.kind = kvr::test::DrawOp::Kind::Invert;
  op.rect = *rect;
  Record(*d, std::move(op));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* d = DcOf(dc);
  if (!d || !rect) return 0;
  bool isNull = false;
  const COLORREF color = BrushColor(brush, &isNull);
  // A null or unknown brush neither paints nor leaves an entry in the display list.
  if (isNull) return 0;
  const QRect r = RectOf(*rect);
  Paint(*d, dc, [&](QPainter& p) { p.fillRect(r, ColorOf(color)); });
  kvr::test::DrawOp op;
  op.kind = kvr::test::DrawOp::Kind::Fill;
  op.rect = *rect;
  op.color = color;
  Record(*d, std::move(op));
  return 1;
}

int GetDeviceCaps(HDC dc, int index) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  if (d->printer) {
    int value = 0;
    return PrinterCaps(d->printer, index, &value) ? value : 0;
  }
  RECT client{0, 0, 0, 0};
  if (d->window) GetClientRect(d->window, &client);
  QScreen* screen = QGuiApplication::primaryScreen();
  // The client rectangle starts at 0,0, so right and bottom are its width and height. With neither
  // window nor screen, 640 by 480 is assumed.
  const int width = d->window ? client.right : (screen ? screen->size().width() : 640);
  const int height = d->window ? client.bottom : (screen ? screen->size().height() : 480);
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return width;
    case VERTRES: return height;
    // Millimeters at 96 pixels to the inch, 25.4 / 96 scaled by ten to stay in whole numbers: 960
    // pixels give 254, and 640 give 169 after rounding down.
    case HORZSIZE: return width * 254 / 960;
    case VERTSIZE: return height * 254 / 960;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}
