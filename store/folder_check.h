// Structural checks of a folder file: the header and the whole index held to
// the format, so that nothing is written into a file that does not follow it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kvr::check {

struct Problem {
  long offset;          // where in the file, -1 when it concerns the whole file
  std::string message;  // plain words, Windows-1252
};

struct Examination {
  std::vector<Problem> problems;  // empty when the folder is sound
  long filed = 0;                 // used slots
  long length = 0;                // bytes in the file
  uint16_t lastDocumentId = 0;
  // No folder at all: too short for the header's fixed values (format word 1,
  // first block at 256, 128 slots per block) or holding none of them; a text
  // file or another program's file, rather than a damaged folder.
  bool notAFolder = false;
  // The last add was cut short after its entry and before its counter: the
  // entry is whole (its ID is written last), only the counter lags by one.
  bool AddToFinish() const { return problems.empty() && lastDocumentId + 1L == filed; }
};

// Everything, reading only: the header (format word 1, first block at 256, 128
// slots per block), the block chain (each block past the one before, whole,
// inside the file), every entry (the k-th used slot holds ID k, used slots
// before free ones, only the last block with free slots, known flags, bodies
// and references inside the file) and the last Document ID (the number of used
// slots, or one less: see AddToFinish). Damage to the header or the chain ends
// the examination; entry problems are all listed.
// onBlock, when given, has each block of the chain as it is read (where it
// lies, its bytes), so that the open loads the index from the same reads.
Examination ExamineFolder(FILE* stream, const std::function<void(long offset, const uint8_t* block)>& onBlock = {});

// ExamineFolder's problems.
std::vector<Problem> CheckFolder(FILE* stream);

}  // namespace kvr::check
