// Structural checks of a folder file.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kvr::check {

struct Problem {
  long offset;          // where in the file, -1 when it concerns the whole file
  std::string message;  // plain words, Windows-1252
};

// The chain of index blocks: header readable, first and next block offsets
// inside the file and past the header, no block met twice, no block cut short,
// slots per block from 1 to what fits. Returns the first problem found, or
// empty when the chain is sound. Reads only.
std::string CheckChain(FILE* stream);

// Everything: the chain, then every entry (Document IDs in filing order, used
// slots before free ones, only the last block with free slots, last Document ID
// matching, bodies and references inside the file, flags). Reads only.
std::vector<Problem> CheckFolder(FILE* stream);

}  // namespace kvr::check
