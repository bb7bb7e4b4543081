// kavrel: the program's entry. The command tail is every argument joined with
// blanks, used as typed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/shell_state.h"
#include "platform/user.h"
#include "resources/kvr_resources.h"
#include "shell/kvr_shell.h"

namespace {

const char kUsage[] =
    "Usage: kavrel [FOLDER]\n"
    "\n"
    "Files documents into Kavrel folders, lists, searches, views, extracts and\n"
    "prints them, in a window. Opens FOLDER, else the folder used last (profile\n"
    "key DefaultFolder). Every argument is joined with blanks into one name.\n"
    "\n"
    "Options:\n"
    "  --help                   show this text\n"
    "  --version                show the version\n"
    "  -platform NAME, -display NAME\n"
    "                           Qt's own options, taken out before FOLDER\n"
    "\n"
    "Kavrel's window needs a display (DISPLAY or WAYLAND_DISPLAY); kvr does the\n"
    "same work without one (kvr --help).\n";

// What Qt would open a window on; without any of them it aborts the program.
bool DisplayNamed(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    // Qt takes its options with one dash or two.
    const char* option = argv[i][0] == '-' && argv[i][1] == '-' ? argv[i] + 1 : argv[i];
    if (std::strcmp(option, "-platform") == 0 || std::strcmp(option, "-display") == 0) return true;
  }
  return false;
}

// Prints the text on standard output; 1 with a message when it cannot be written.
int PrintAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fclose(stdout) == 0) return 0;
  std::fprintf(stderr, "?Write error on standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they work without a display too.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintAndExit(kUsage);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    const ShellState defaults;
    return PrintAndExit("kavrel " + std::to_string(defaults.versionMajor) + "." +
                        std::to_string(defaults.versionMinor) + "\n");
  }
  if (!DisplayNamed(argc, argv)) {
    std::fputs("?Kavrel's window needs a display (DISPLAY or WAYLAND_DISPLAY); kvr works without one\n", stderr);
    return 1;
  }
  const HINSTANCE instance = kvr::ui::Startup(argc, argv);
  std::string tail, refusal;
  if (!CommandTailFromArguments(argc, argv, &tail, &refusal)) {
    MessageBox(0, refusal.c_str(), nullptr, MB_OK | MB_ICONQUESTION);
    return 1;
  }
  const HINSTANCE previous = ClaimSingleInstance(SingleInstanceLockPath().c_str()) ? 0 : 1;
  RegisterKvrResources();
  return KvrWinMain(instance, previous, tail.c_str(), SW_SHOWNORMAL);
}
