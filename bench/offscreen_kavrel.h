// Kavrel started in-process on Qt's offscreen platform with a folder open,
// for the benchmarks that time the window.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "platform/user.h"
#include "resources/kvr_resources.h"
#include "shell/kvr_shell.h"
#include "store/folder.h"

namespace kvr::bench {

// The main window with the folder argv[1] open; 0, said on stderr under
// the program's name, when it did not open.
inline HWND StartOffscreenKavrel(char** argv, const char* program) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int one = 1;
  const HINSTANCE instance = kvr::ui::Startup(one, argv);
  RegisterKvrResources();
  int exitCode = 0;
  const HWND window = StartKavrel(instance, 0, argv[1], SW_SHOWNORMAL, &exitCode);
  if (window == 0 || !g_folder.open) {
    std::fprintf(stderr, "%s: %s did not open\n", program, argv[1]);
    return 0;
  }
  return window;
}

}  // namespace kvr::bench
