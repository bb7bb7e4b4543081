// Draws one line of text as the View dialog's list box draws a line: in the
// dialogs' system font, black on white, from the left edge, one line high;
// saved as a PNG for the screenshot test to find in the dialog.
//
//   kvr_draw_text_reference TEXT OUTPUT.png
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "platform/gdi.h"
#include "platform/qt/window_system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEXT OUTPUT.png\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QFont font;
  if (!kvr::qt::FontOfObject(GetStockObject(SYSTEM_FONT), &font)) return 1;
  const QString text = QString::fromUtf8(argv[1]);
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 4, metrics.height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.end();
  return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
