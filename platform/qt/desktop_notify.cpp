// Desktop notifications through the notification server on the session bus
// (org.freedesktop.Notifications), and the test support around them.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "platform/qt/window_system.h"
#include "platform/ui_test_support.h"

namespace {

// Sends a summary and a body to the notification service without waiting for an answer, or hands
// them to a recorder while a test has one alive. The recorder enters itself in a file-wide pointer
// on construction. NotificationServer plays the receiving end: Serve claims the service name on a
// connection of its own, the exported Notify slot stores what arrives, and WaitForNotification
// runs the event loop until something has.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

kvr::test::NotificationRecorder* g_notificationRecorder = nullptr;

}  // namespace

void NotifyDesktop(LPCSTR summary, LPCSTR body) {
  const kvr::test::Notification n{summary ? summary : "", body ? body : ""};
  // Comes before the application check, so a recorder catches notifications without a
  // QCoreApplication or a bus.
  if (g_notificationRecorder) {
    g_notificationRecorder->Record(n);
    return;
  }
  if (!QCoreApplication::instance()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // No bus, or no server on it: nothing to tell, and nothing started.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  call << QStringLiteral("Kavrel") << 0u << QStringLiteral("kavrel") << kvr::qt::FromAnsi(n.summary)
       << kvr::qt::FromAnsi(n.body) << QStringList() << QVariantMap() << -1;
  // NoBlock returns at once; neither the id nor an error from the server reaches the caller.
  bus.call(call, QDBus::NoBlock);
}

namespace kvr::test {

NotificationRecorder::NotificationRecorder() { g_notificationRecorder = this; }
NotificationRecorder::~NotificationRecorder() {
  // Clears the pointer only if it is still this recorder's, so an older one going away leaves a
  // newer one in place.
  if (g_notificationRecorder == this) g_notificationRecorder = nullptr;
}
NotificationRecorder* ActiveNotificationRecorder() { return g_notificationRecorder; }

// The server's one method, as the desktop's servers have it.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Notification> received;

 public slots:
  // Qt derives the D-Bus signature from these parameter types, so they have to match what
  // NotifyDesktop streams in, down to the unsigned 0u.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
              const QVariantMap&, int) {
    received.push_back({summary.toStdString(), body.toStdString()});
    // The id is the running count, so the first notification gets 1.
    return static_cast<uint>(received.size());
  }
};

struct NotificationServer::Impl {
  NotificationService service;
  // Null until Serve runs; the destructor then has nothing to unregister.
  std::unique_ptr<QDBusConnection> bus;
};

NotificationServer::NotificationServer() : impl_(new Impl) {}

NotificationServer::~NotificationServer() {
  if (impl_->bus) {
    impl_->bus->unregisterObject(kPath);
    impl_->bus->unregisterService(kService);
    // Qt keeps connections by name, so this one is dropped by name before another server asks for
    // the same one.
    QDBusConnection::disconnectFromBus(impl_->bus->name());
  }
  delete impl_;
}

bool NotificationServer::Serve() {
  impl_->bus = std::make_unique<QDBusConnection>(
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kvr-test-notification-server")));
  // Each step runs only if the one before it succeeded. It also fails when another server already
  // owns the name.
  return impl_->bus->isConnected() && impl_->bus->registerService(kService) &&
         impl_->bus->registerObject(kPath, &impl_->service, QDBusConnection::ExportAllSlots);
}

bool NotificationServer::WaitForNotification(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Incoming calls are delivered through the event loop, so waiting has to pump it, in slices of
  // up to 20 ms.
  while (impl_->service.received.empty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return !impl_->service.received.empty();
}

std::vector<Notification> NotificationServer::notifications() const { return impl_->service.received; }

}  // namespace kvr::test

#include "desktop_notify.moc"
