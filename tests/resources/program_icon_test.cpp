#include "resources/program_icon.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace kvr::icon {
namespace {

uint32_t At(const std::vector<uint32_t>& pixels, int size, int x, int y) {
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
}

double Coverage(const std::vector<uint32_t>& pixels) {
  double sum = 0;
  for (uint32_t p : pixels) sum += (p >> 24) / 255.0;
  return sum / static_cast<double>(pixels.size());
}

TEST(ProgramIcon, OnItsOwnGridEveryPixelIsOneOfTheArtsColoursOrClear) {
  const auto pixels = Render(ProgramIcon(), kGrid);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kGrid * kGrid));
  std::set<uint32_t> colours{0};
  for (const Rect& r : ProgramIcon()) colours.insert(r.argb);
  for (uint32_t p : pixels) EXPECT_TRUE(colours.count(p)) << std::hex << p;

  // Landmarks of the art: clear corners, the document's paper and text line,
  // the folder's front and its edge.
  EXPECT_EQ(At(pixels, kGrid, 0, 0), 0u);
  EXPECT_EQ(At(pixels, kGrid, 31, 31), 0u);
  EXPECT_EQ(At(pixels, kGrid, 12, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At(pixels, kGrid, 12, 6), 0xFF3050A0u);
  EXPECT_EQ(At(pixels, kGrid, 9, 2), 0xFF202020u);
  EXPECT_EQ(At(pixels, kGrid, 15, 25), 0xFFE8C060u);
  EXPECT_EQ(At(pixels, kGrid, 2, 29), 0xFFB08830u);
}

TEST(ProgramIcon, WholeMultiplesOfTheGridAreTheArtEnlargedExactly) {
  const auto base = Render(ProgramIcon(), kGrid);
  for (int size : {64, 128, 256}) {
    const auto big = Render(ProgramIcon(), size);
    const int k = size / kGrid;
    int mismatches = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) mismatches += At(big, size, x, y) != At(base, kGrid, x / k, y / k);
    }
    EXPECT_EQ(mismatches, 0) << size;
  }
}

TEST(ProgramIcon, OtherSizesKeepTheArtsShapeAndArea) {
  const double area = Coverage(Render(ProgramIcon(), kGrid));
  for (int size : {16, 48}) {
    const auto pixels = Render(ProgramIcon(), size);
    EXPECT_NEAR(Coverage(pixels), area, 0.005) << size;
    // The middle of the folder's front is the front's colour at any size.
    EXPECT_EQ(At(pixels, size, size / 2, size * 26 / 32), 0xFFE8C060u) << size;
    EXPECT_EQ(At(pixels, size, 0, 0), 0u) << size;
  }
  EXPECT_TRUE(Render(ProgramIcon(), 0).empty());
}

TEST(ProgramIcon, TheSvgDrawsTheSameRectanglesInTheSameOrderAndColours) {
  const std::string svg = Svg(ProgramIcon(), "Kavrel");
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
  EXPECT_NE(svg.find("<title>Kavrel</title>"), std::string::npos);
  const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#([0-9A-F]{6})"/>)re");
  size_t n = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it, ++n) {
    ASSERT_LT(n, ProgramIcon().size());
    const Rect& want = ProgramIcon()[n];
    const std::smatch& m = *it;
    EXPECT_EQ(std::stoi(m[1]), want.x);
    EXPECT_EQ(std::stoi(m[2]), want.y);
    EXPECT_EQ(std::stoi(m[3]), want.w);
    EXPECT_EQ(std::stoi(m[4]), want.h);
    EXPECT_EQ(0xFF000000u | std::stoul(m[5], nullptr, 16), want.argb) << m[0];
  }
  EXPECT_EQ(n, ProgramIcon().size());
}

}  // namespace
}  // namespace kvr::icon
