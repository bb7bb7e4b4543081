// Scanning paper through SANE into one searchable PDF: the page images, each
// with an invisible layer of the text OCR read on it, so that any viewer
// shows the scan and finds its words. Window-free: `kvr scan` (through its
// program kvr-scan) and Kavrel's File > Scan share it.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kvr::scan {

struct Device {
  std::string name;                 // SANE's name, as --device takes it
  std::string vendor, model, type;  // as the backend describes it
};

// The scanners SANE finds. False, with the reason, when SANE cannot start.
bool ListDevices(std::vector<Device>* devices, std::string* error);

enum class Mode { Lineart, Gray, Color };

struct Settings {
  std::string device;  // empty: the first SANE lists
  int resolution = 300;
  Mode mode = Mode::Gray;
  int pages = 1;        // pages from the flatbed
  bool feeder = false;  // every page the feeder holds (pages is ignored)
  std::string ocrLanguages;  // as the profile's [KVR] OcrLanguages
};

inline constexpr int kMaxPages = 500;
inline constexpr int kMinResolution = 50;
inline constexpr int kMaxResolution = 1200;

// Scans into a new PDF at pdfPath: every page first, then each page's text.
// progress(stage, page, pages) comes before each page is scanned (pages is 0
// while the feeder's count is unknown), now and then while it is, and before
// each page's text is read; false from it stops (Cancel), and then nothing is
// written. Returns the number of pages in the PDF; 0 with a message beginning
// with ? in error when nothing was written (no scanner, the device not found
// or failing, an empty feeder, a cancel: error is empty then).
enum class Stage { Scanning, Reading };
using Progress = std::function<bool(Stage stage, int page, int pages)>;
int ScanToPdf(const Settings& settings, const std::string& pdfPath, const Progress& progress, std::string* error);

// "Lineart", "Gray", "Color"; false for any other name (case aside).
bool ParseMode(const std::string& name, Mode* mode);

}  // namespace kvr::scan
