// The shared message buffer and the crash report.
#pragma once
#include "platform/types.h"

inline constexpr size_t kMessageBufferSize = 1024;
// Captions, message texts, index lines and the crash report's step text are
// formatted here before use.
extern char g_messageBuffer[kMessageBufferSize];

// Reports an internal failure that left an operation half done: "Crash %s -  %d."
// with the step text the caller put in g_messageBuffer and the caller's code.
// Question-mark icon, owner the window with the focus.
void CrashReport(int code);

// Convenience: copies step into the message buffer (bounded), then CrashReport.
void CrashReport(LPCSTR step, int code);
