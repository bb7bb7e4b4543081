// Checked writes to buffered streams, with a fault injector for tests (failed or
// short writes, a full disk, a failed flush).
#pragma once
#include <cstdio>

namespace kvr::io {
// Writes all n bytes; false on a short or failed write (or an injected fault).
bool WriteAll(FILE* stream, const void* data, size_t n);
// Writes one byte; false on failure.
bool PutByte(FILE* stream, int byte);
// fflush, then fsync of the descriptor under the stream; false when either fails.
bool FlushToDisk(FILE* stream);
// Throws away output still buffered in the stream (after a failed write, so
// that a later flush cannot put it down where it no longer belongs).
void DiscardBuffered(FILE* stream);
}  // namespace kvr::io

namespace kvr::io_faults {
// After this many more bytes are written through WriteAll/PutByte, every write
// that needs new room fails (as on a full disk; a write over bytes the file
// holds still goes through); the write that crosses the limit is short. -1 turns it off.
void FailWritesAfter(long bytes);
// Make the next FlushToDisk fail.
void FailNextFlush();
// Make the nth write from now (counting WriteAll and PutByte calls from 1) fail
// without writing anything; the writes around it succeed.
void FailWriteNumber(int nth);
// Ends the process with _exit(kCrashExitStatus) at the nth crash point from now,
// as a kill would: before a write (WriteAll, PutByte), before a flush, and
// between a flush and its fsync each count as one. Unflushed output is lost.
inline constexpr int kCrashExitStatus = 86;
void ExitAtCrashPoint(int nth);
// Stops the process (SIGSTOP) at the nth crash point from now, so that a test
// can signal it in the middle of a job.
void StopAtCrashPoint(int nth);
// Turns every fault off, the scratch names of platform/unnamed_file.h too.
void Reset();
}  // namespace kvr::io_faults
