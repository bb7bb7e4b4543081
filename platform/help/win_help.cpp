#include "platform/help.h"

#include "platform/help/help_viewer.h"
#include "platform/help_test_support.h"

BOOL WinHelp(HWND owner, LPCSTR helpFile, UINT command, DWORD data) {
  if (kvr::test::HelpRecorder* recorder = kvr::test::ActiveHelpRecorder()) {
    recorder->Record(owner, helpFile, command, data);
    if (recorder->mode() == kvr::test::HelpRecorder::Mode::RecordOnly) return TRUE;
  }
  // The viewer is a window of its own: the owner only asks, it does not hold it.
  switch (command) {
    case HELP_INDEX:
      return kvr::help::ShowHelpIndex(helpFile) ? TRUE : FALSE;
    case HELP_CONTEXT:
      return kvr::help::ShowHelpContext(helpFile, data) ? TRUE : FALSE;
    case HELP_QUIT:
      kvr::help::QuitHelp(helpFile);
      return TRUE;
    default:
      return FALSE;
  }
}

void SetShowAtStartBox(LPCSTR helpFile, bool checked, void (*changed)(bool checked)) {
  kvr::help::SetStartBox(helpFile, checked, changed);
}
