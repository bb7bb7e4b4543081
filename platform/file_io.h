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
}  // namespace kvr::io

namespace kvr::io_faults {
// After this many more bytes are written through WriteAll/PutByte, every write
// fails (as on a full disk); the write that crosses the limit is short. -1 turns it off.
void FailWritesAfter(long bytes);
// Make the next FlushToDisk fail.
void FailNextFlush();
// Make the nth write from now (counting WriteAll and PutByte calls from 1) fail
// without writing anything; the writes around it succeed.
void FailWriteNumber(int nth);
void Reset();
}  // namespace kvr::io_faults
