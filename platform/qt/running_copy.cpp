// A single-window program started again: the copy that runs listens on a
// local socket and brings its window forward when the second start asks.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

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

bool kvr::ui::ListenForRaise(const char* socketPath, HWND window) {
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
  QObject::connect(server, &QLocalServer::newConnection, server, [server, window] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      peer->disconnectFromServer();
      BringForward(window);
    }
  });
  return true;
}

bool kvr::ui::AskToRaise(const char* socketPath) {
  if (socketPath == nullptr) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromLocal8Bit(socketPath));
  // The running copy answers a connection at once; one that does not is left alone.
  if (!socket.waitForConnected(1000)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}
