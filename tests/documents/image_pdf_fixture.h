// A PDF of page images and nothing else, as a scanner writes one, for the
// OCR tests and the OCR benchmark (image_pdf_fixture.cpp).
#pragma once
#include <string>
#include <vector>

namespace kvr::fixtures {
// The pages (image files leptonica reads) at dpi, each image a page; empty
// when a page cannot be read.
std::string ImageOnlyPdf(const std::vector<std::string>& pagePaths, int dpi);
}  // namespace kvr::fixtures
