// The program's start, its instance and its file name.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/program_files.h"
#include "platform/qt/window_system.h"

namespace {
// The application object lives as long as the process. Qt keeps a reference
// to the argument count, so it gets one that outlives main; and it is never
// destroyed, since by the time static objects go Qt's own are gone.
int g_argc = 0;
QApplication* g_application = nullptr;
bool g_headless = false;

void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
}  // namespace

HINSTANCE kvr::ui::Startup(int& argc, char** argv) {
  if (!QApplication::instance()) {
    g_argc = argc;
    g_application = new QApplication(g_argc, argv);
    argc = g_argc;  // Qt takes out the options that are its own
    // Lets the desktop match the windows to the menu entry named after the
    // program (kavrel.desktop) for their icon and grouping.
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
  }
  kvr::qt::EnsureInputFilter();
  return Instance();
}

HINSTANCE kvr::ui::StartupHeadless(int& argc, char** argv) {
  if (!QApplication::instance()) {
    g_headless = true;
    // Nothing is shown, so no display is needed; and Qt's notes about its
    // own set-up are no concern of a command-line user.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
  }
  return Startup(argc, argv);
}

bool kvr::ui::Headless() { return g_headless; }

HINSTANCE kvr::ui::Instance() { return 1; }

int GetModuleFileName(HINSTANCE, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  const std::string host = kvr::host::ProgramPath();
  if (host.empty()) return 0;
  const std::string dos = kvr::dos::FromHost(host);
  if (dos.empty() || dos.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(out, dos.c_str(), dos.size() + 1);
  return static_cast<int>(dos.size());
}
