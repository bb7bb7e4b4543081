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
// For writes that grow the file, whose new length must be on disk too.
bool FlushToDisk(FILE* stream);
// fflush, then fdatasync: for writes over bytes the file already holds, where
// the length on disk is already right and the time stamps need not wait.
bool FlushDataToDisk(FILE* stream);
// fflush alone: the bytes reach the file (and are read back by any later read),
// not yet the disk. For a word whose loss in a crash the folder's open mends.
bool FlushToFile(FILE* stream);
// Copies up to n bytes from the descriptor `from`, at its position, into the
// file under the stream at offset `at`, inside the kernel (no pass through
// this program's memory). The stream's buffered output goes first; the
// stream must be positioned again before its next use. Returns the bytes
// copied (0: none, at the source's end or where the system copies nothing),
// or -1 when the copy failed or cannot be made: the caller then copies
// through memory with WriteAll, which tells a read error from a write error.
// A crash point; while a write fault is armed it copies nothing and fails, so
// that the faults play on WriteAll.
long CopyIntoFile(FILE* stream, long at, int from, size_t n);
// Asks the system to start writing the file's bytes from offset on (length of
// them) to disk, without waiting: a later FlushToDisk then finds the work under
// way instead of starting it. Output still buffered in the stream is not
// included. Only a hint: what a crash leaves is not changed by it.
void StartWriteBack(FILE* stream, long offset, long length);
// Throws away output still buffered in the stream (after a failed write, so
// that a later flush cannot put it down where it no longer belongs).
void DiscardBuffered(FILE* stream);
}  // namespace kvr::io

namespace kvr::io_faults {
// After this many more bytes are written through WriteAll/PutByte, every write
// that needs new room fails (as on a full disk; a write over bytes the file
// holds still goes through); the write that crosses the limit is short. -1 turns it off.
void FailWritesAfter(long bytes);
// Make the next FlushToDisk, FlushDataToDisk or FlushToFile fail.
void FailNextFlush();
// Make the nth write from now (counting WriteAll and PutByte calls from 1) fail
// without writing anything; the writes around it succeed.
void FailWriteNumber(int nth);
// Ends the process with _exit(kCrashExitStatus) at the nth crash point from now,
// as a kill would: before a write (WriteAll, PutByte), before a flush, and
// between a flush and its fsync or fdatasync each count as one. Unflushed
// output is lost.
inline constexpr int kCrashExitStatus = 86;
void ExitAtCrashPoint(int nth);
// Stops the process (SIGSTOP) at the nth crash point from now, so that a test
// can signal it in the middle of a job.
void StopAtCrashPoint(int nth);
// Turns every fault off, the scratch names of platform/unnamed_file.h too.
void Reset();
}  // namespace kvr::io_faults
