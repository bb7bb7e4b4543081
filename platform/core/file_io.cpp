#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unnamed_file.h"

namespace {
// Bytes that may still be written before writes start failing; -1 means no limit.
long g_writeBudget = -1;
bool g_failNextFlush = false;
// Writes (calls) still to go before the one that fails; 0 means none is armed.
int g_writesBeforeFailure = 0;
// Crash points still to go before the process ends; 0 means none is armed.
int g_pointsBeforeExit = 0;
// The same for the point where the process stops itself (SIGSTOP).
int g_pointsBeforeStop = 0;

void CrashPoint() {
  if (g_pointsBeforeExit > 0 && --g_pointsBeforeExit == 0) _exit(kvr::io_faults::kCrashExitStatus);
  if (g_pointsBeforeStop > 0 && --g_pointsBeforeStop == 0) raise(SIGSTOP);
}
}  // namespace

namespace kvr::io {

bool WriteAll(FILE* stream, const void* data, size_t n) {
  if (stream == nullptr) return false;
  if (n == 0) return true;
  CrashPoint();
  if (g_writesBeforeFailure > 0 && --g_writesBeforeFailure == 0) return false;
  size_t allowed = n;
  // A full disk refuses only the bytes that need new room: a write over bytes
  // the file already holds goes through. Asked only while a budget is set, so
  // that an unarmed injector costs a write nothing.
  if (g_writeBudget >= 0) {
    struct stat st;
    const long at = std::ftell(stream);
    const bool inPlace = at >= 0 && fstat(fileno(stream), &st) == 0 && at + static_cast<long>(n) <= st.st_size;
    if (!inPlace) {
      if (static_cast<unsigned long>(g_writeBudget) < n) allowed = static_cast<size_t>(g_writeBudget);
      g_writeBudget -= static_cast<long>(allowed);
    }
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

namespace {
enum class Sync { None, Data, All };

bool Flush(FILE* stream, Sync sync) {
  if (stream == nullptr) return false;
  if (g_failNextFlush) {
    g_failNextFlush = false;
    return false;
  }
  CrashPoint();
  if (std::fflush(stream) != 0) return false;
  if (sync == Sync::None) return true;
  CrashPoint();
  const int fd = fileno(stream);
  return fd >= 0 && (sync == Sync::All ? fsync(fd) : fdatasync(fd)) == 0;
}
}  // namespace

bool FlushToDisk(FILE* stream) { return Flush(stream, Sync::All); }
bool FlushDataToDisk(FILE* stream) { return Flush(stream, Sync::Data); }
bool FlushToFile(FILE* stream) { return Flush(stream, Sync::None); }

long CopyIntoFile(FILE* stream, long at, int from, size_t n) {
  if (stream == nullptr) return -1;
  CrashPoint();
  if (g_writeBudget >= 0 || g_writesBeforeFailure > 0) return -1;
  if (std::fflush(stream) != 0) return -1;
  off_t out = at;
  const ssize_t copied = copy_file_range(from, nullptr, fileno(stream), &out, n, 0);
  return copied < 0 ? -1 : static_cast<long>(copied);
}

void StartWriteBack(FILE* stream, long offset, long length) {
  if (stream != nullptr && length > 0) sync_file_range(fileno(stream), offset, length, SYNC_FILE_RANGE_WRITE);
}

void DiscardBuffered(FILE* stream) {
  if (stream != nullptr) __fpurge(stream);
}

}  // namespace kvr::io

namespace kvr::io_faults {
void FailWritesAfter(long bytes) { g_writeBudget = bytes < 0 ? -1 : bytes; }
void FailNextFlush() { g_failNextFlush = true; }
void FailWriteNumber(int nth) { g_writesBeforeFailure = nth > 0 ? nth : 0; }
void ExitAtCrashPoint(int nth) { g_pointsBeforeExit = nth > 0 ? nth : 0; }
void StopAtCrashPoint(int nth) { g_pointsBeforeStop = nth > 0 ? nth : 0; }
void Reset() {
  g_writeBudget = -1;
  g_failNextFlush = false;
  g_writesBeforeFailure = 0;
  g_pointsBeforeExit = 0;
  g_pointsBeforeStop = 0;
  UseScratchNames(false);
}
}  // namespace kvr::io_faults
