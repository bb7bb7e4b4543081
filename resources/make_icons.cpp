// Writes the desktop's icons from the program's icon art:
//   make_icons OUTDIR NAME
// gives OUTDIR/hicolor/SIZExSIZE/apps/NAME.png at each size the desktop asks
// for and OUTDIR/hicolor/scalable/apps/NAME.svg. Run by the build.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/program_icon.h"

namespace {

// Each size is rendered afresh from the art rather than scaled from another bitmap, so adding one
// here is enough to produce its file.
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

// Appends the highest byte first, the order PNG uses for its integers: 256 becomes 00 00 01 00.
void PutLong(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// those two are joined first. An empty chunk such as IEND still gets a length of 0 and a checksum
// of its type.
void PutChunk(std::string& out, const char type[4], const std::string& data) {
  PutLong(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutLong(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG of size x size pixels given as 0xAARRGGBB.
bool EncodePng(const std::vector<uint32_t>& pixels, int size, std::string& png) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    // PNG wants a filter byte ahead of each row, so a 16-pixel icon gives 16 * (1 + 64) = 1040 raw
    // bytes.
    raw += '\0';  // no filter
    for (int x = 0; x < size; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
      // The packed colour has alpha on top, but PNG stores it last.
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
      raw += static_cast<char>(p >> 24);
    }
  }
  // compressBound gives the worst-case size; compress2 then replaces packedSize with the real one,
  // and the resize below drops the unused tail.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);

  std::string header;
  PutLong(header, static_cast<uint32_t>(size));
  PutLong(header, static_cast<uint32_t>(size));
  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  header += std::string{'\x08', '\x06', '\x00', '\x00', '\x00'};
  png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", std::string());
  return true;
}

// Creates missing parent directories first; ones that already exist are not an error.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "?Cannot create %s: %s\n", path.parent_path().c_str(), ec.message().c_str());
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "?Cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  // fclose comes first in the test below so that the file is closed even after a short write. It
  // also flushes buffered bytes, so its failure counts as a failed write.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "?Cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 for wrong usage, 1 at the first icon that fails and 0 when all are written. Files
// finished before a failure stay in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icons OUTDIR NAME\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::path(argv[1]) / "hicolor";
  const std::string name = argv[2];
  const auto& art = kvr::icon::ProgramIcon();
  for (int size : kSizes) {
    std::string png;
    if (!EncodePng(kvr::icon::Render(art, size), size, png)) {
      std::fprintf(stderr, "?Cannot compress the %dx%d icon\n", size, size);
      return 1;
    }
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    if (!WriteFile(out / dir / "apps" / (name + ".png"), png)) return 1;
  }
  return WriteFile(out / "scalable" / "apps" / (name + ".svg"), kvr::icon::Svg(art, "Kavrel")) ? 0 : 1;
}
