// The tests of one Find: the pattern against a document's index fields and
// against its stored text.
//
// The stored text is matched run by run: a run gathers at most 255 printable
// characters (20h..7Eh); a line feed ends it, every other byte is skipped,
// and a run ended by its 255th character hands that character on as the
// first of the next, so the runs of a long line overlap by one. The scan
// looks for the pattern's rarest byte in the bytes as read, folds and checks
// only around each such byte, and finds what matching each run on its own
// would find, and nothing else.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/types.h"

struct DocumentRecord;

namespace kvr::retrieve {

inline constexpr int kPatternRoom = 120;  // the "Search For" field: 119 characters
inline constexpr int kRunLength = 255;
inline constexpr size_t kScanPieceSize = 256 * 1024;
inline constexpr size_t kScanFirstPiece = 8 * 1024;  // a document's start

struct SearchPattern {
  char text[kPatternRoom] = {};  // folded unless matchCase
  size_t length = 0;
  bool matchCase = false;
  // Only a pattern of printable characters can lie inside a run.
  bool printable = true;
  // The text scan looks first for one pair of neighbouring characters of
  // the pattern, text[pair] and text[pair + 1]: the rarest, by a sample of
  // the texts (ChoosePair), or by a table of letter frequencies when -1.
  int pair = -1;
};

// Folds the letters A to Z, and nothing else, to lower case.
void FoldLower(char* text);

// The pattern as typed (at most 119 characters are taken), folded unless matchCase.
SearchPattern MakePattern(const char* typed, bool matchCase);

// Sets the pattern's pair to the one that stands least often in the sample
// (bytes of the texts to be searched), ties settled by the frequency table.
void ChoosePair(SearchPattern& pattern, const unsigned char* sample, size_t size);

// The index test: the 12-character stored name, To, From, Subject, each
// folded unless the case is matched; true at the first that holds the pattern.
bool IndexContains(const DocumentRecord& record, const SearchPattern& pattern);

// The text test over bytes already in memory, as one whole text.
bool TextContainsBuffer(const unsigned char* data, size_t size, const SearchPattern& pattern);

// The text test over the size bytes at offset in the file open on a
// descriptor, read with pread (the file position is left alone, so threads may
// share the descriptor). Holds one piece buffer, reused from document to
// document; one TextScan per thread.
class TextScan {
 public:
  explicit TextScan(size_t pieceSize = kScanPieceSize);
  // True when a run of the text holds the pattern. Reading stops at the first
  // hit; the text's start is read in a small first piece, so a hit near the
  // start costs little. Bytes the file does not have (a file shorter than the
  // recorded size, or a read that fails) count as skipped bytes.
  bool Contains(int fd, long long offset, long long size, const SearchPattern& pattern);

 private:
  size_t pieceSize_;
  std::vector<unsigned char> buffer_;  // kPatternRoom bytes of carry, then a piece
};

}  // namespace kvr::retrieve
