// kvr_bench_readdoc FILE: reads FILE as ReadDocument does for View and Find
// (its fields and its text, through the readers' module) and writes the
// fields and the text to standard output, as a converter would.
#include <cstdio>
#include <vector>

#include "documents/document_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  kvr::documents::Document document;
  const bool read = size > 0 && kvr::documents::ReadDocumentAt(file, 0, static_cast<size_t>(size), true, &document);
  std::fclose(file);
  if (!read) {
    std::fprintf(stderr, "%s: not read\n", argv[1]);
    return 1;
  }
  std::printf("%s\n%s\n%s\n", document.to.c_str(), document.from.c_str(), document.subject.c_str());
  std::fwrite(document.text.data(), 1, document.text.size(), stdout);
  return 0;
}
