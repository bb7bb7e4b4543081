#include "platform/messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/test_support.h"
#include "platform/text_codec.h"
#include "platform/user.h"

char g_messageBuffer[kMessageBufferSize];

void CrashReport(int code) {
  // Room for the whole message buffer (the longest step text with its path)
  // plus the frame around it.
  char text[kMessageBufferSize + 32];
  const int stepLength = static_cast<int>(strnlen(g_messageBuffer, kMessageBufferSize - 1));
  std::snprintf(text, sizeof text, "Crash %.*s -  %d.", stepLength, g_messageBuffer, code);
  MessageBox(GetFocus(), text, nullptr, MB_ICONQUESTION);
}

void CrashReport(LPCSTR step, int code) {
  if (step != g_messageBuffer) {
    const size_t n = step == nullptr ? 0 : strnlen(step, kMessageBufferSize - 1);
    // memmove: a caller may pass a pointer into the buffer itself.
    if (n > 0) std::memmove(g_messageBuffer, step, n);
    g_messageBuffer[n] = '\0';
  }
  CrashReport(code);
}

int kvr::ui::ShowMessageOnConsole(LPCSTR text) {
  std::string line = kvr::text::AnsiToUtf8(text != nullptr ? text : "");
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  // Nobody is there to choose: a script goes on as if OK were pressed.
  return IDOK;
}

int MessageBox(HWND asked, LPCSTR text, LPCSTR caption, UINT flags) {
  const HWND owner = kvr::ui::MessageBoxOwner(asked);
  if (kvr::test::MessageBoxRecorder* recorder = kvr::test::ActiveMessageBoxRecorder()) {
    return recorder->Record(owner, text, caption, flags);
  }
  return kvr::ui::ShowMessageBox(owner, text, caption, flags);
}
