// Cursors and icons: the standard ones, and those the program registers as
// images. SetCursor changes the cursor everywhere at once, as it always has;
// the next WM_SETCURSOR sets it again.
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/qt/window_system.h"

namespace kvr::qt {
namespace {

// Hands out numeric handles for cursors and icons and keeps the Qt objects behind them in one
// function-local registry. The program registers images by name; LoadCursor and LoadIcon turn a
// name into a handle, building the Qt object at the first request and answering later ones from a
// name cache. SetCursor looks a handle up and applies its shape as the application-wide override
// cursor. Images may be registered before a QGuiApplication exists, but loading returns 0 until
// there is one.
struct CursorEntry {
  QCursor cursor;
};

// Name keys are upper-cased. Nothing erases from cursors or icons, so registering a name again
// leaves handles given out earlier usable.
struct Registry {
  std::map<std::string, kvr::ui::CursorImage> cursorImages;
  std::map<std::string, kvr::ui::IconImage> iconImages;
  std::map<std::string, HCURSOR> cursorByName;
  std::map<std::string, HICON> iconByName;
  std::map<HCURSOR, QCursor> cursors;
  std::map<HICON, QPixmap> icons;
  HCURSOR nextCursor = 0x0100;
  HICON nextIcon = 0x0100;
  // 0 stands both for "nothing set yet" and for a hidden cursor; overriding tells the two apart.
  HCURSOR current = 0;
  // True once an override cursor is on Qt's stack, so that later changes replace it instead of
  // stacking another.
  bool overriding = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

QCursor CursorFromMasks(const kvr::ui::CursorImage& image) {
  // Qt's bitmap: 1 black, 0 white; its mask: 1 drawn. AND 1 with XOR 1
  // (inverted) becomes bitmap 1 without mask, which Qt draws inverted where it can.
  uchar bitmapBits[128];
  uchar maskBits[128];
  for (int i = 0; i < 128; ++i) {
    const uchar a = image.andMask[i];
    const uchar x = image.xorMask[i];
    // The AND/XOR pairs work out as: 0/0 gives bitmap 1, mask 1, black; 0/1 gives 0 and 1, white;
    // 1/0 gives 0 and 0, transparent; 1/1 gives 1 and 0, inverted.
    bitmapBits[i] = static_cast<uchar>(~(a ^ x));
    maskBits[i] = static_cast<uchar>(~a);
  }
  // Format_Mono takes the highest bit of a byte as the leftmost pixel. The default of fromData is
  // the opposite order and would mirror each group of eight pixels.
  const QBitmap bitmap = QBitmap::fromData(QSize(32, 32), bitmapBits, QImage::Format_Mono);
  const QBitmap mask = QBitmap::fromData(QSize(32, 32), maskBits, QImage::Format_Mono);
  return QCursor(bitmap, mask, image.hotX, image.hotY);
}

HCURSOR AddCursor(const QCursor& cursor) {
  auto& r = registry();
  HCURSOR h = r.nextCursor++;
  // A wrapped counter skips 0, which means "no cursor".
  if (r.nextCursor == 0) r.nextCursor = 0x0100;
  r.cursors[h] = cursor;
  return h;
}

HICON AddIcon(const QPixmap& pixmap) {
  auto& r = registry();
  HICON h = r.nextIcon++;
  if (r.nextIcon == 0) r.nextIcon = 0x0100;
  r.icons[h] = pixmap;
  return h;
}

}  // namespace

bool IconPixmap(HICON icon, QPixmap* out) {
  auto& r = registry();
  auto it = r.icons.find(icon);
  if (it == r.icons.end() || !out) return false;
  *out = it->second;
  return true;
}

// Before anything set a cursor the arrow shows, so that a caller restoring
// "the cursor that was showing" restores the arrow.
HCURSOR CurrentCursor() {
  auto& r = registry();
  // Without a QGuiApplication the load returns 0; current then stays 0 and the next call tries
  // again.
  if (r.current == 0 && !r.overriding) r.current = LoadCursor(0, IDC_ARROW);
  return r.current;
}

}  // namespace kvr::qt

using namespace kvr::qt;

void kvr::ui::RegisterCursor(const char* name, const CursorImage& image) {
  if (!name) return;
  registry().cursorImages[Upper(name)] = image;
  // Dropping the cached handle makes the next LoadCursor build from the new image.
  registry().cursorByName.erase(Upper(name));
}

void kvr::ui::RegisterIcon(const char* name, const IconImage& image) {
  if (!name) return;
  registry().iconImages[Upper(name)] = image;
  registry().iconByName.erase(Upper(name));
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
  if (!name || !QGuiApplication::instance()) return 0;
  auto& r = registry();
  const std::string key = Upper(name);
  auto known = r.cursorByName.find(key);
  if (known != r.cursorByName.end()) return known->second;
  QCursor cursor;
  // The standard names are tested first, so an image registered under one of them is not
  // consulted.
  if (key == IDC_ARROW)
    cursor = QCursor(Qt::ArrowCursor);
  else if (key == IDC_IBEAM)
    cursor = QCursor(Qt::IBeamCursor);
  else if (key == IDC_WAIT)
    cursor = QCursor(Qt::WaitCursor);
  else if (key == IDC_CROSS)
    cursor = QCursor(Qt::CrossCursor);
  else {
    auto image = r.cursorImages.find(key);
    if (image == r.cursorImages.end()) return 0;
    cursor = CursorFromMasks(image->second);
  }
  const HCURSOR h = AddCursor(cursor);
  r.cursorByName[key] = h;
  return h;
}

// Returns the handle that was showing before, also when the new one is unknown, in which case the
// shape stays. Handle 0 shows a blank cursor.
HCURSOR SetCursor(HCURSOR cursor) {
  auto& r = registry();
  const HCURSOR previous = CurrentCursor();
  if (cursor == previous) return previous;
  QCursor shape(Qt::BlankCursor);
  if (cursor != 0) {
    auto it = r.cursors.find(cursor);
    if (it == r.cursors.end()) return previous;
    shape = it->second;
  }
  r.current = cursor;
  if (QGuiApplication::instance()) {
    if (r.overriding)
      QGuiApplication::changeOverrideCursor(shape);
    else
      QGuiApplication::setOverrideCursor(shape);
    r.overriding = true;
  }
  return previous;
}

HICON LoadIcon(HINSTANCE, LPCSTR name) {
  if (!name || !QGuiApplication::instance()) return 0;
  auto& r = registry();
  const std::string key = Upper(name);
  auto known = r.iconByName.find(key);
  if (known != r.iconByName.end()) return known->second;
  QPixmap pixmap;
  if (key == IDI_APPLICATION) {
    QImage blank(32, 32, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    pixmap = QPixmap::fromImage(blank);
  } else {
    auto image = r.iconImages.find(key);
    if (image == r.iconImages.end()) return 0;
    const kvr::ui::IconImage& icon = image->second;
    // Refuses an empty size or a pixel vector that is too short, since the loop below indexes it
    // row by row: at width 32, pixel (5, 2) is element 69.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.pixels.size() < static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height))
      return 0;
    QImage picture(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x)
        picture.setPixel(x, y, icon.pixels[static_cast<size_t>(y * icon.width + x)]);
    pixmap = QPixmap::fromImage(picture);
  }
  const HICON h = AddIcon(pixmap);
  r.iconByName[key] = h;
  return h;
}
