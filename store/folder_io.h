// Positioned reads and writes on the folder stream, and the store's "?"
// messages over the main window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kvr::store {

// Every access positions the stream first.
bool ReadAt(FILE* stream, long offset, void* buffer, size_t n);
// One read from the descriptor for a whole block, where the stream's buffer
// would only split it into pieces; the stream is flushed first, so nothing
// waits unwritten in it. False when the file ends before n bytes.
bool ReadWholeAt(FILE* stream, long offset, void* buffer, size_t n);
// Checked: false on a failed seek or a short write.
bool WriteAt(FILE* stream, long offset, const void* data, size_t n);
// Length of the file under the stream; -1 when it cannot be found.
long EndOfFile(FILE* stream);

// Formats one "%s" argument into the message buffer and shows it over the
// main window with the question-mark icon.
void ShowMessage(const char* format, const char* value);

}  // namespace kvr::store
