/*
 * Holds the program's icon as a list of flat rectangles and turns that list into either pixels or
 * SVG text. ProgramIcon supplies the list, and Render and Svg each walk it from front to back of
 * the vector, so later rectangles cover earlier ones in both outputs. Both ignore a rectangle's
 * alpha byte and treat it as opaque.
 */
#include "resources/program_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvr::icon {
namespace {

constexpr uint32_t kBlack = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kManila = 0xFFE8C060;
constexpr uint32_t kManilaDark = 0xFFB08830;
constexpr uint32_t kBlue = 0xFF3050A0;

// A box is its edge colour with the fill one unit inside it.
void Box(std::vector<Rect>& art, int x, int y, int w, int h, uint32_t fill, uint32_t edge) {
  art.push_back({x, y, w, h, edge});
  art.push_back({x + 1, y + 1, w - 2, h - 2, fill});
}

std::vector<Rect> MakeProgramIcon() {
  std::vector<Rect> art;
  Box(art, 2, 8, 12, 4, kManila, kManilaDark);  // the folder's tab
  Box(art, 9, 2, 16, 22, kWhite, kBlack);       // the document
  // The lines are at y = 6, 9, 12, 15 and 18, but the folder's front, added next, covers
  // everything from y = 12 down, so only the first two show.
  for (int k = 0; k < 5; ++k) art.push_back({11, 6 + 3 * k, 12, 1, kBlue});
  Box(art, 2, 12, 28, 18, kManila, kManilaDark);  // the folder's front
  art.push_back({4, 20, 24, 1, kManilaDark});
  return art;
}

// How much of the span [lo, lo + 1) the span [a, b) covers.
double Overlap(double lo, double a, double b) { return std::max(0.0, std::min(lo + 1, b) - std::max(lo, a)); }

}  // namespace

const std::vector<Rect>& ProgramIcon() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<Rect> art = MakeProgramIcon();
  return art;
}

std::vector<uint32_t> Render(const std::vector<Rect>& art, int size) {
  if (size <= 0) return {};
  const size_t count = static_cast<size_t>(size) * static_cast<size_t>(size);
  // Premultiplied red, green, blue and alpha in 0..1, composited "over".
  std::vector<double> r(count, 0), g(count, 0), b(count, 0), a(count, 0);
  // On a 32-unit grid, size 48 gives a scale of 1.5: an edge at x = 9 lands at 13.5 and half
  // covers pixel 13.
  const double scale = static_cast<double>(size) / kGrid;
  for (const Rect& rect : art) {
    const double x0 = rect.x * scale, x1 = (rect.x + rect.w) * scale;
    const double y0 = rect.y * scale, y1 = (rect.y + rect.h) * scale;
    const double cr = ((rect.argb >> 16) & 0xFF) / 255.0;
    const double cg = ((rect.argb >> 8) & 0xFF) / 255.0;
    const double cb = (rect.argb & 0xFF) / 255.0;
    // Rounding outwards takes in partly covered pixels, and the limits keep the loops inside the
    // image.
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int bottom = std::min(size, static_cast<int>(std::ceil(y1)));
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int right = std::min(size, static_cast<int>(std::ceil(x1)));
    for (int y = top; y < bottom; ++y) {
      const double cy = Overlap(y, y0, y1);
      for (int x = left; x < right; ++x) {
        // Covered width times covered height is the share of the pixel's area, used below as the
        // opacity.
        const double c = cy * Overlap(x, x0, x1);
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x);
        r[i] = cr * c + r[i] * (1 - c);
        g[i] = cg * c + g[i] * (1 - c);
        b[i] = cb * c + b[i] * (1 - c);
        a[i] = c + a[i] * (1 - c);
      }
    }
  }
  std::vector<uint32_t> pixels(count, 0);
  auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  for (size_t i = 0; i < count; ++i) {
    // Untouched pixels stay 0, which also avoids dividing by zero.
    if (a[i] <= 0) continue;
    // Dividing by alpha restores the plain colour: white over half an empty pixel is stored as 0.5
    // with alpha 0.5, and comes out as 255 with alpha 128.
    pixels[i] = byte(a[i]) << 24 | byte(r[i] / a[i]) << 16 | byte(g[i] / a[i]) << 8 | byte(b[i] / a[i]);
  }
  return pixels;
}

// The title goes in unescaped, so it must not contain markup characters such as & or <.
std::string Svg(const std::vector<Rect>& art, const std::string& title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 32 32\">\n"
      "  <title>" + title + "</title>\n";
  // The fixed text and colour take 54 characters and four integers at most 11 each, 98 in all, so
  // no line is cut short.
  char line[128];
  for (const Rect& rect : art) {
    std::snprintf(line, sizeof line, "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06X\"/>\n", rect.x,
                  rect.y, rect.w, rect.h, static_cast<unsigned>(rect.argb & 0xFFFFFF));
    out += line;
  }
  return out + "</svg>\n";
}

}  // namespace kvr::icon
