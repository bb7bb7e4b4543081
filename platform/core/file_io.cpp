#include "platform/file_io.h"

#include <unistd.h>

namespace {
// Bytes that may still be written before writes start failing; -1 means no limit.
long g_writeBudget = -1;
bool g_failNextFlush = false;
// Writes (calls) still to go before the one that fails; 0 means none is armed.
int g_writesBeforeFailure = 0;
}  // namespace

namespace kvr::io {

bool WriteAll(FILE* stream, const void* data, size_t n) {
  if (stream == nullptr) return false;
  if (n == 0) return true;
  if (g_writesBeforeFailure > 0 && --g_writesBeforeFailure == 0) return false;
  size_t allowed = n;
  if (g_writeBudget >= 0) {
    if (static_cast<unsigned long>(g_writeBudget) < n) allowed = static_cast<size_t>(g_writeBudget);
    g_writeBudget -= static_cast<long>(allowed);
  }
  // A write cut short by the injector still puts its first bytes down, as a
  // disk that fills up in the middle of a write does.
  const size_t written = allowed == 0 ? 0 : std::fwrite(data, 1, allowed, stream);
  return written == n;
}

bool PutByte(FILE* stream, int byte) {
  const unsigned char b = static_cast<unsigned char>(byte);
  return WriteAll(stream, &b, 1);
}

bool FlushToDisk(FILE* stream) {
  if (stream == nullptr) return false;
  if (g_failNextFlush) {
    g_failNextFlush = false;
    return false;
  }
  if (std::fflush(stream) != 0) return false;
  const int fd = fileno(stream);
  return fd >= 0 && fsync(fd) == 0;
}

}  // namespace kvr::io

namespace kvr::io_faults {
void FailWritesAfter(long bytes) { g_writeBudget = bytes < 0 ? -1 : bytes; }
void FailNextFlush() { g_failNextFlush = true; }
void FailWriteNumber(int nth) { g_writesBeforeFailure = nth > 0 ? nth : 0; }
void Reset() {
  g_writeBudget = -1;
  g_failNextFlush = false;
  g_writesBeforeFailure = 0;
}
}  // namespace kvr::io_faults
