#include "scan/scanner.h"

#include <leptonica/allheaders.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "documents/ocr_languages.h"

namespace kvr::scan {

namespace {

constexpr double kMaxPagePixels = 100e6;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kProgressEvery = 1024 * 1024;  // bytes read between two calls of progress

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// SANE for as long as one of these lives.
class Session {
 public:
  Session() { status_ = sane_init(nullptr, nullptr); }
  ~Session() {
    if (handle_ != nullptr) {
      sane_cancel(handle_);
      sane_close(handle_);
    }
    if (status_ == SANE_STATUS_GOOD) sane_exit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Started() const { return status_ == SANE_STATUS_GOOD; }
  SANE_Handle handle_ = nullptr;

 private:
  SANE_Status status_;
};

bool Devices(std::vector<Device>* devices) {
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD) return false;
  for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
    const SANE_Device& d = *list[i];
    devices->push_back({d.name ? d.name : "", d.vendor ? d.vendor : "", d.model ? d.model : "", d.type ? d.type : ""});
  }
  return true;
}

// The active, settable option of that name, or 0.
SANE_Int FindOption(SANE_Handle handle, const char* name, const SANE_Option_Descriptor** descriptor) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
    if (d == nullptr) return 0;
    if (d->name != nullptr && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
        SANE_OPTION_IS_SETTABLE(d->cap)) {
      *descriptor = d;
      return i;
    }
  }
}

// The resolution, or the nearest the device offers.
void SetResolution(SANE_Handle handle, int dpi) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int option = FindOption(handle, SANE_NAME_SCAN_RESOLUTION, &d);
  if (option == 0 || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return;
  const bool fixed = d->type == SANE_TYPE_FIXED;
  SANE_Word value = fixed ? SANE_FIX(dpi) : dpi;
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
    value = std::clamp(value, d->constraint.range->min, d->constraint.range->max);
  } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
    const SANE_Word* list = d->constraint.word_list;
    SANE_Word best = value;
    for (SANE_Word i = 1; i <= list[0]; ++i) {
      if (i == 1 || std::abs(static_cast<long>(list[i]) - value) < std::abs(static_cast<long>(best) - value)) best = list[i];
    }
    value = best;
  }
  SANE_Int info = 0;
  sane_control_option(handle, option, SANE_ACTION_SET_VALUE, &value, &info);
}

// Sets a string option to the first of the device's values that one of the
// names matches (whole, or as a part when partly is set); false when none does.
bool SetChoice(SANE_Handle handle, const char* optionName, const std::vector<const char*>& names, bool partly) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int option = FindOption(handle, optionName, &d);
  if (option == 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return false;
  for (const char* name : names) {
    for (const SANE_String_Const* value = d->constraint.string_list; *value != nullptr; ++value) {
      const bool match = partly ? strcasestr(*value, name) != nullptr : SameText(*value, name);
      if (!match) continue;
      std::vector<char> text(std::max<size_t>(static_cast<size_t>(d->size), std::strlen(*value) + 1), '\0');
      std::memcpy(text.data(), *value, std::strlen(*value));
      SANE_Int info = 0;
      return sane_control_option(handle, option, SANE_ACTION_SET_VALUE, text.data(), &info) == SANE_STATUS_GOOD;
    }
  }
  return false;
}

// The page SANE gives, as a leptonica image: 1-bit, 8-bit gray or colour.
PixPtr MakePix(const SANE_Parameters& p, const std::vector<unsigned char>& bytes, int dpi) {
  const int width = p.pixels_per_line;
  const int lines = p.bytes_per_line > 0 ? static_cast<int>(bytes.size() / static_cast<size_t>(p.bytes_per_line)) : 0;
  if (width <= 0 || lines <= 0) return nullptr;
  const bool colour = p.format == SANE_FRAME_RGB;
  const int depth = p.depth == 1 && !colour ? 1 : colour ? 32 : 8;
  PixPtr pix(pixCreate(width, lines, depth));
  if (!pix) return nullptr;
  pixSetResolution(pix.get(), dpi, dpi);
  const int samples = colour ? 3 : 1;
  const size_t sampleBytes = p.depth == 16 ? 2 : 1;
  for (int y = 0; y < lines; ++y) {
    const unsigned char* row = bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(p.bytes_per_line);
    l_uint32* line = pixGetData(pix.get()) + static_cast<ptrdiff_t>(y) * pixGetWpl(pix.get());
    auto sample = [&](int x, int s) -> unsigned {
      const size_t at = (static_cast<size_t>(x) * samples + s) * sampleBytes;
      if (sampleBytes == 2) {
        uint16_t v;
        std::memcpy(&v, row + at, 2);  // in the host's byte order
        return v >> 8;
      }
      return row[at];
    };
    for (int x = 0; x < width; ++x) {
      if (depth == 1) {
        if ((row[x / 8] >> (7 - x % 8)) & 1) SET_DATA_BIT(line, x);  // 1 is black in both
      } else if (depth == 8) {
        SET_DATA_BYTE(line, x, sample(x, 0));
      } else {
        composeRGBPixel(static_cast<l_int32>(sample(x, 0)), static_cast<l_int32>(sample(x, 1)),
                        static_cast<l_int32>(sample(x, 2)), line + x);
      }
    }
  }
  return pix;
}

enum class PageResult { Read, NoMore, Cancelled, Failed };

PageResult ScanPage(SANE_Handle handle, const Settings& settings, int page, int pages, const Progress& progress,
                    PixPtr* out, std::string* error) {
  SANE_Status status = sane_start(handle);
  if (status == SANE_STATUS_NO_DOCS) return PageResult::NoMore;
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("?Scanner failed - ") + sane_strstatus(status);
    return PageResult::Failed;
  }
  SANE_Parameters p{};
  if (sane_get_parameters(handle, &p) != SANE_STATUS_GOOD || !p.last_frame ||
      (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
      (p.format == SANE_FRAME_RGB && p.depth == 1) || p.bytes_per_line <= 0 || p.pixels_per_line <= 0) {
    *error = "?Scanner gives pages in a form Kavrel cannot take";
    return PageResult::Failed;
  }
  const double bytesPerPixel = static_cast<double>(p.bytes_per_line) / p.pixels_per_line;
  const size_t maxBytes = static_cast<size_t>(kMaxPagePixels * std::max(bytesPerPixel, 1.0 / 8));
  std::vector<unsigned char> bytes;
  if (p.lines > 0) bytes.reserve(std::min(maxBytes, static_cast<size_t>(p.lines) * static_cast<size_t>(p.bytes_per_line)));
  unsigned char chunk[kReadChunk];
  size_t sinceProgress = 0;
  for (;;) {
    SANE_Int length = 0;
    status = sane_read(handle, chunk, static_cast<SANE_Int>(sizeof chunk), &length);
    if (status == SANE_STATUS_EOF) break;
    if (status != SANE_STATUS_GOOD) {
      *error = std::string("?Scanner failed - ") + sane_strstatus(status);
      return PageResult::Failed;
    }
    if (bytes.size() + static_cast<size_t>(length) > maxBytes) {
      *error = "?Page too large to scan - over 100 megapixels";
      return PageResult::Failed;
    }
    bytes.insert(bytes.end(), chunk, chunk + length);
    sinceProgress += static_cast<size_t>(length);
    if (sinceProgress >= kProgressEvery) {
      sinceProgress = 0;
      if (progress && !progress(Stage::Scanning, page, pages)) return PageResult::Cancelled;
    }
  }
  PixPtr pix = MakePix(p, bytes, settings.resolution);
  if (!pix) {
    *error = "?Scanner gave an empty page";
    return PageResult::Failed;
  }
  // A device without line art scans gray, made black and white here.
  if (settings.mode == Mode::Lineart && pixGetDepth(pix.get()) != 1) pix.reset(pixConvertTo1(pix.get(), 128));
  *out = std::move(pix);
  return PageResult::Read;
}

// The pages, with their text, into the PDF; false when it cannot be written.
bool WritePdf(const std::vector<PixPtr>& pages, const Settings& settings, const std::string& pdfPath,
              const Progress& progress, bool* cancelled, std::string* error) {
  const std::vector<std::string> quietNames = {"debug_file"}, quietValues = {"/dev/null"};
  const kvr::documents::OcrLanguages chosen = kvr::documents::ChooseOcrLanguages(settings.ocrLanguages);
  tesseract::TessBaseAPI api;
  if (chosen.languages.empty() || api.Init(nullptr, chosen.languages.c_str(), tesseract::OEM_DEFAULT, nullptr, 0,
                                           &quietNames, &quietValues, false) != 0) {
    *error = "?OCR has no language installed (tesseract-ocr-eng)";
    return false;
  }
  // The renderer names its file itself: the base, then ".pdf".
  const std::string base = pdfPath.substr(0, pdfPath.size() - 4);
  tesseract::TessPDFRenderer renderer(base.c_str(), api.GetDatapath(), false);
  bool ok = renderer.happy() && renderer.BeginDocument("");
  for (size_t i = 0; ok && i < pages.size(); ++i) {
    if (progress && !progress(Stage::Reading, static_cast<int>(i) + 1, static_cast<int>(pages.size()))) {
      *cancelled = true;
      ok = false;
      break;
    }
    api.SetImage(pages[i].get());
    api.SetSourceResolution(settings.resolution);
    api.SetInputName("");
    ok = api.Recognize(nullptr) == 0 && renderer.AddImage(&api);
    api.Clear();
  }
  ok = renderer.EndDocument() && ok;
  if (!ok && !*cancelled) *error = "?Could not write the scan - " + pdfPath;
  return ok;
}

}  // namespace

bool ParseMode(const std::string& name, Mode* mode) {
  const struct {
    const char* name;
    Mode mode;
  } modes[] = {{"Lineart", Mode::Lineart}, {"Gray", Mode::Gray}, {"Color", Mode::Color}};
  for (const auto& m : modes) {
    if (SameText(name.c_str(), m.name)) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

bool ListDevices(std::vector<Device>* devices, std::string* error) {
  Session session;
  if (!session.Started() || !Devices(devices)) {
    *error = "?Scanning is not available (SANE did not start)";
    return false;
  }
  return true;
}

int ScanToPdf(const Settings& settings, const std::string& pdfPath, const Progress& progress, std::string* error) {
  error->clear();
  if (pdfPath.size() < 5 || pdfPath.compare(pdfPath.size() - 4, 4, ".pdf") != 0) {
    *error = "?Scan must be written to a .pdf - " + pdfPath;
    return 0;
  }
  Session session;
  std::vector<Device> devices;
  if (!session.Started() || !Devices(&devices)) {
    *error = "?Scanning is not available (SANE did not start)";
    return 0;
  }
  if (devices.empty() && settings.device.empty()) {
    *error = "?No scanner found";
    return 0;
  }
  const std::string name = settings.device.empty() ? devices.front().name : settings.device;
  if (sane_open(name.c_str(), &session.handle_) != SANE_STATUS_GOOD) {
    session.handle_ = nullptr;
    *error = "?Scanner not found - " + name;
    return 0;
  }
  SANE_Handle handle = session.handle_;
  if (settings.feeder) {
    if (!SetChoice(handle, SANE_NAME_SCAN_SOURCE, {"ADF", "Feeder", "Automatic"}, true)) {
      *error = "?Scanner has no document feeder - " + name;
      return 0;
    }
  } else {
    SetChoice(handle, SANE_NAME_SCAN_SOURCE, {"Flatbed", "Normal"}, false);
  }
  switch (settings.mode) {
    case Mode::Lineart:
      if (!SetChoice(handle, SANE_NAME_SCAN_MODE, {"Lineart", "Binary", "Black & White"}, false)) {
        SetChoice(handle, SANE_NAME_SCAN_MODE, {"Gray", "Grayscale"}, false);
      }
      break;
    case Mode::Gray: SetChoice(handle, SANE_NAME_SCAN_MODE, {"Gray", "Grayscale", "Gray scale"}, false); break;
    case Mode::Color: SetChoice(handle, SANE_NAME_SCAN_MODE, {"Color", "Colour", "RGB"}, false); break;
  }
  SetResolution(handle, settings.resolution);

  const int wanted = settings.feeder ? kMaxPages : std::clamp(settings.pages, 1, kMaxPages);
  std::vector<PixPtr> pages;
  for (int page = 1; page <= wanted; ++page) {
    if (progress && !progress(Stage::Scanning, page, settings.feeder ? 0 : wanted)) return 0;
    PixPtr pix;
    const PageResult result = ScanPage(handle, settings, page, settings.feeder ? 0 : wanted, progress, &pix, error);
    if (result == PageResult::Cancelled) return 0;
    if (result == PageResult::Failed) return 0;
    if (result == PageResult::NoMore) break;
    pages.push_back(std::move(pix));
  }
  sane_cancel(handle);
  if (pages.empty()) {
    *error = settings.feeder ? "?Document feeder is empty - " + name : "?Scanner gave no page - " + name;
    return 0;
  }
  bool cancelled = false;
  if (!WritePdf(pages, settings, pdfPath, progress, &cancelled, error)) {
    unlink(pdfPath.c_str());
    return 0;
  }
  return static_cast<int>(pages.size());
}

}  // namespace kvr::scan
