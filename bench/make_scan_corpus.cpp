// kvr_bench_scancorpus PDF TIFF PAGE...: the page images (PNG) as one PDF of
// page images, as a scanner writes it, and as one multi-page TIFF in G4 fax
// compression, black and white; for the OCR rows of bench/run.sh.
#include <leptonica/allheaders.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/documents/image_pdf_fixture.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PDF TIFF PAGE...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> pages(argv + 3, argv + argc);
  const std::string pdf = kvr::fixtures::ImageOnlyPdf(pages, 300);
  FILE* out = std::fopen(argv[1], "wb");
  if (pdf.empty() || out == nullptr || std::fwrite(pdf.data(), 1, pdf.size(), out) != pdf.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    PIX* page = pixRead(pages[i].c_str());
    PIX* gray = page != nullptr ? pixConvertTo8(page, 0) : nullptr;
    PIX* fax = gray != nullptr ? pixThresholdToBinary(gray, 128) : nullptr;
    if (fax != nullptr) pixSetResolution(fax, 300, 300);
    const bool written = fax != nullptr && pixWriteTiff(argv[2], fax, IFF_TIFF_G4, i == 0 ? "w" : "a") == 0;
    pixDestroy(&fax);
    pixDestroy(&gray);
    pixDestroy(&page);
    if (!written) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
      return 1;
    }
  }
  std::printf("pdf_bytes=%zu\n", pdf.size());
  return 0;
}
