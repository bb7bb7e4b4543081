// kvr_bench_pdfcorpus DIR COUNT PAGES: writes COUNT documents of PAGES pages
// of English-like lines twice, as DIR/NNNNN.pdf (each page's content stream
// compressed, as writers make them) and as DIR/NNNNN.txt with the same lines
// (CR LF), so that Find over the filed PDFs can be held against Find over the
// same texts filed as plain text.
// kvr_bench_pdfcorpus --big FILE MB: one PDF of at least MB megabytes, with a
// title, an author and a subject, for the pre-fill.
// kvr_bench_pdfcorpus --unicode DIR COUNT PAGES: the same of German and
// Russian lines, the PDFs' text through a composite font, the texts as UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/xorshift.h"
#include "tests/documents/document_fixtures.h"

namespace {

constexpr int kLinesPerPage = 45;

const char* const kWords[] = {"boundary", "stones", "along", "the",    "east",   "fence",  "were",   "checked",
                              "survey",   "parish", "council", "notes", "drainage", "levels", "plot", "office",
                              "letter",   "report", "visit",  "lane",   "north",  "side",   "of",     "and"};

// Words of a German and a Russian surveyor's notes.
const char* const kUnicodeWords[] = {
    "B\xC3\xBCrgersteig", "Gr\xC3\xBC\xC3\x9F" "e", "Stra\xC3\x9F" "e", "Gemeinderat", "Zaun", "gepr\xC3\xBC" "ft",
    "Pr\xC3\xBC" "fung", "Grenzsteine", "\xC3\xB6stlich", "Gr\xC3\xB6\xC3\x9F" "e", "und", "der", "die", "am",
    "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82", "\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0",
    "\xD0\xB7\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x80", "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0",
    "\xD0\xBA\xD0\xB0\xD0\xBC\xD0\xBD\xD0\xB8", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",
    "\xD1\x81\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\xB8", "\xD0\xBD\xD0\xB0", "\xD0\x92\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xBA"};

class Words {
 public:
  explicit Words(unsigned seed, bool unicode = false) : random_(seed * 2654435761u + 7), unicode_(unicode) {}
  std::string Line() {
    std::string line;
    const size_t target = 55 + Next() % 20;
    while (line.size() < target) {
      if (!line.empty()) line += ' ';
      line += unicode_ ? kUnicodeWords[Next() % std::size(kUnicodeWords)] : kWords[Next() % std::size(kWords)];
    }
    return line;
  }

 private:
  unsigned Next() { return random_.Next(); }
  kvr::bench::Xorshift32 random_;
  bool unicode_;
};

kvr::fixtures::PdfSpec Pages(unsigned seed, int pages, bool unicode = false) {
  kvr::fixtures::PdfSpec spec;
  spec.title = "Survey report " + std::to_string(seed);
  spec.author = "Dana Whitcombe";
  spec.subject = "Boundary stones, east fence";
  spec.unicode = unicode;
  Words words(seed, unicode);
  for (int p = 0; p < pages; ++p) {
    spec.pages.emplace_back();
    for (int l = 0; l < kLinesPerPage; ++l) spec.pages.back().push_back(words.Line());
  }
  return spec;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--big") == 0) {
    const unsigned long want = std::strtoul(argv[3], nullptr, 10) * 1024 * 1024;
    // Pages grow the file evenly: a sample of 64 tells how many are wanted.
    const size_t sample = kvr::fixtures::MakePdf(Pages(1, 64)).size();
    int pages = static_cast<int>(64 * want / sample) + 1;
    std::string pdf;
    while ((pdf = kvr::fixtures::MakePdf(Pages(1, pages))).size() < want) pages += pages / 50 + 1;
    if (!Write(argv[2], pdf)) return 1;
    std::printf("pages=%d bytes=%zu\n", pages, pdf.size());
    return 0;
  }
  const bool unicode = argc == 5 && std::strcmp(argv[1], "--unicode") == 0;
  if (unicode) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s [--unicode] DIR COUNT PAGES | --big FILE MB\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const int pages = std::atoi(argv[3]);
  unsigned long pdfBytes = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const kvr::fixtures::PdfSpec spec = Pages(static_cast<unsigned>(i + 1), pages, unicode);
    std::string text;
    for (const auto& page : spec.pages) {
      for (const std::string& line : page) text += line + "\r\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, "/%05lu", i);
    const std::string pdf = kvr::fixtures::MakePdf(spec);
    pdfBytes += pdf.size();
    if (!Write(dir + name + ".pdf", pdf) || !Write(dir + name + ".txt", text)) return 1;
  }
  std::printf("pdf_bytes=%lu\n", pdfBytes);
  return 0;
}
