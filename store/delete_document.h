// Marking a document deleted: its flags word gains bit 0, in memory and on disk.
#pragma once

inline constexpr int kDeleteDone = 1;       // a document was found at the number
inline constexpr int kDeleteNotFound = 9992;

// The number typed: leading blanks, an optional sign, digits up to the first
// other character; 0 when the text does not begin with a number.
long ParseDocumentNumber(const char* text);

// Marks the document at 1-based position n (which holds Document ID n) deleted
// and flushes the flags word to disk. kDeleteDone when a document was found
// (failures are reported inside), kDeleteNotFound otherwise. written tells
// whether the mark reached the disk.
int MarkDocumentDeleted(long n, bool* written = nullptr);
