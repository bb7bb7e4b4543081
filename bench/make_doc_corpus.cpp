// kvr_bench_doccorpus FILE MB KIND: one Word 97 document of at least MB
// megabytes of English-like paragraphs, with a summary, for the .doc rows.
// KIND: "8bit" (every piece in Windows-1252, as Word saves an English text),
// "utf16" (every piece in UTF-16, as Word saves a text beyond Windows-1252),
// or "fast" (pieces of both kinds in reverse file order, as a fast save
// leaves them).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/xorshift.h"
#include "tests/documents/archive_fixtures.h"

namespace {

const char* const kWords[] = {"boundary", "stones", "along", "the",    "east",   "fence",  "were",   "checked",
                              "survey",   "parish", "council", "notes", "drainage", "levels", "plot", "office",
                              "letter",   "report", "visit",  "lane",   "north",  "side",   "of",     "and"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE MB 8bit|utf16|fast\n", argv[0]);
    return 2;
  }
  const size_t bytes = std::strtoul(argv[2], nullptr, 10) * 1024 * 1024;
  const std::string kind = argv[3];
  kvr::bench::Xorshift32 random(12345);
  kvr::fixtures::WordSpec spec;
  spec.fastSaved = kind == "fast";
  size_t size = 0;
  while (size < bytes) {
    // A piece of about 4 KB: paragraphs of 40 to 80 words.
    std::string piece;
    while (piece.size() < 4096) {
      const unsigned words = 40 + random.Next() % 40;
      for (unsigned w = 0; w < words; ++w) {
        if (w > 0) piece += ' ';
        piece += kWords[random.Next() % std::size(kWords)];
      }
      piece += ".\r";
    }
    const bool eightBit = kind == "8bit" || (kind == "fast" && spec.pieces.size() % 2 == 0);
    size += eightBit ? piece.size() : 2 * piece.size();
    spec.pieces.push_back({piece, eightBit});
  }
  const std::string file = kvr::fixtures::MakeWord97(
      spec, kvr::fixtures::MakeSummary(1252, "Survey of the east fence", "Dana Whitcombe", "Boundary stones"));
  std::ofstream out(argv[1], std::ios::binary);
  out << file;
  if (!out.flush()) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("doc_bytes=%zu pieces=%zu\n", file.size(), spec.pieces.size());
  return 0;
}
