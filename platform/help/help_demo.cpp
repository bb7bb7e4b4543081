// Opens a help file in the viewer, as the program would, and runs until the
// viewer is closed: kvr_help_demo [FILE [CONTEXT]]. Used for looking at help
// files while writing them and for the viewer's screenshot.
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/help.h"
#include "platform/help/help_viewer.h"
#include "platform/text_codec.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The program passes its own text; a name from the host is UTF-8.
  const std::string name = kvr::text::Utf8ToAnsi(argc > 1 ? argv[1] : "KVR.HLP");
  const char* file = name.c_str();
  if (argc > 2) {
    WinHelp(0, file, HELP_CONTEXT, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  } else {
    WinHelp(0, file, HELP_INDEX, 0);
  }
  QWidget* viewer = kvr::help::HelpViewerWindow();
  if (viewer == nullptr) return 1;
  // The viewer does not end the program when it closes; here it should.
  viewer->setAttribute(Qt::WA_QuitOnClose, true);
  return app.exec();
}
