// The program's icon art, once: a list of filled rectangles on a 32x32 grid,
// painted in order. The window system's 32x32 icon, the desktop's PNGs at
// every size and the scalable SVG are all made from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvr::icon {

struct Rect {
  int x, y, w, h;   // in grid units, 0..32
  uint32_t argb;    // opaque colour, 0xAARRGGBB
};

constexpr int kGrid = 32;

// The program's icon: a manila folder with a document standing in it.
const std::vector<Rect>& ProgramIcon();

// The art drawn at size x size pixels, row by row, as 0xAARRGGBB. Each pixel
// takes the share of it that each rectangle covers, so whole multiples of the
// grid are exact and other sizes are smoothed.
std::vector<uint32_t> Render(const std::vector<Rect>& art, int size);

// The art as an SVG document of the same rectangles.
std::string Svg(const std::vector<Rect>& art, const std::string& title);

}  // namespace kvr::icon
