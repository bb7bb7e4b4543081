// A single-window program started again: the copy that runs listens on a
// local socket and brings its window forward when the second start asks.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/qt/window_system.h"

using namespace kvr::qt;

namespace {

void BringForward(HWND window) {
  Window* w = FindWindow(window);
  if (!w || !w->widget) return;
  QWidget* top = w->widget->window();
  if (top->isMinimized()) top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  top->show();
  top->raise();
  top->activateWindow();
  // A modal dialog that is up stays above its owner and keeps the keys.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != top) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kOpen[] = "open ";
constexpr qint64 kMostAsked = 4096;  // "raise", "open " and a name of at most 127 characters fit well

// What a later start asked, once it has said all: the window forward, then
// the name it handed over opened.
void Answer(HWND window, const QByteArray& asked, void (*open)(const char* name)) {
  if (!asked.startsWith(kRaise)) return;
  BringForward(window);
  const QByteArray rest = asked.mid(static_cast<qsizetype>(sizeof kRaise - 1));
  if (open == nullptr || !rest.startsWith(kOpen)) return;
  const QByteArray name = rest.mid(static_cast<qsizetype>(sizeof kOpen - 1));
  // A dialog that is up works on the open folder; it is not pulled away under it.
  if (name.isEmpty() || name.contains('\0') || QApplication::activeModalWidget() != nullptr) return;
  open(name.constData());
}

}  // namespace

bool kvr::ui::ListenForRaise(const char* socketPath, HWND window, void (*open)(const char* name)) {
  Window* w = FindWindow(window);
  if (!QApplication::instance() || !w || !w->widget || socketPath == nullptr) return false;
  // The server goes with the window; a socket left by a copy that ended is removed.
  auto* server = new QLocalServer(w->widget);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = QString::fromLocal8Bit(socketPath);
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    delete server;
    return false;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server, window, open] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      auto asked = std::make_shared<QByteArray>();
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, asked] {
        asked->append(peer->read(kMostAsked - asked->size()));
        if (asked->size() >= kMostAsked) peer->abort();  // more than any start says
      });
      // The later start has said all when it goes.
      QObject::connect(peer, &QLocalSocket::disconnected, peer, [peer, asked, window, open] {
        asked->append(peer->read(kMostAsked - asked->size()));
        peer->deleteLater();
        if (asked->size() < kMostAsked) Answer(window, *asked, open);
      });
    }
  });
  return true;
}

bool kvr::ui::AskToRaise(const char* socketPath, const char* name) {
  if (socketPath == nullptr) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(socketPath));
  // The running copy answers a connection at once; one that does not is left alone.
  if (!socket.waitForConnected(1000)) return false;
  QByteArray asked(kRaise);
  if (name != nullptr && name[0] != '\0') asked.append(kOpen).append(name);
  socket.write(asked);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}
