#include "common/settings.h"
#include "shell/extract.h"
#include "shell/view.h"
#include "shell/kvr_shell.h"
#include "store/folder.h"

// The line was selected by the first press of the double click (or by the
// keyboard); the settings choose whether it is viewed or extracted.
void ActOnListLine(HWND) {
  if (!g_folder.open) return;
  if (g_settingsWord & kDoubleClickView) {
    ViewSelected();
  } else {
    Extract(kExtractQuick);
  }
}
