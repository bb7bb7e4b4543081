// A PDF of page images and nothing else, as a scanner writes one: leptonica
// apart from the rest, whose TRUE and FALSE are macros.
#include "tests/documents/image_pdf_fixture.h"

#include <leptonica/allheaders.h>

#include <string>
#include <vector>

namespace kvr::fixtures {

std::string ImageOnlyPdf(const std::vector<std::string>& pagePaths, int dpi) {
  PIXA* pages = pixaCreate(static_cast<l_int32>(pagePaths.size()));
  for (const std::string& path : pagePaths) {
    PIX* pix = pixRead(path.c_str());
    if (pix != nullptr) pixaAddPix(pages, pix, L_INSERT);
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  std::string pdf;
  if (pixaGetCount(pages) == static_cast<l_int32>(pagePaths.size()) &&
      pixaConvertToPdfData(pages, dpi, 1.0f, L_FLATE_ENCODE, 0, nullptr, &data, &size) == 0) {
    pdf.assign(reinterpret_cast<const char*>(data), size);
  }
  lept_free(data);
  pixaDestroy(&pages);
  return pdf;
}

}  // namespace kvr::fixtures
