#include "store/folder_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "store/store_host.h"

namespace kvr::store {

bool ReadAt(FILE* stream, long offset, void* buffer, size_t n) {
  return std::fseek(stream, offset, SEEK_SET) == 0 && std::fread(buffer, 1, n, stream) == n;
}

bool ReadWholeAt(FILE* stream, long offset, void* buffer, size_t n) {
  if (std::fflush(stream) != 0) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fileno(stream), bytes + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    // A signal can interrupt the call before any byte arrives, so it is tried again. A return of 0
    // means end of file and fails below, which also ends the loop.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(FILE* stream, long offset, const void* data, size_t n) {
  return std::fseek(stream, offset, SEEK_SET) == 0 && kvr::io::WriteAll(stream, data, n);
}

long EndOfFile(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  return std::ftell(stream);
}

void ShowMessage(const char* format, const char* value) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, format, value);
  MessageBox(StoreMainWindow(), g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
}

}  // namespace kvr::store
