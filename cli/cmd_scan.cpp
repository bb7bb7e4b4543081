#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/add_files.h"
#include "cli/cli_common.h"
#include "common/settings.h"
#include "platform/profile.h"
#include "scan/scan_program.h"
#include "scan/scanner.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr scan FOLDER [options]\n"
    "       kvr scan --pdf FILE [options]\n"
    "       kvr scan --list\n"
    "\n"
    "Scans paper through SANE into one PDF, the page images with an invisible\n"
    "layer of the text OCR read on them (so any PDF viewer finds its words),\n"
    "and files it into FOLDER under the next Document ID, as kvr add would.\n"
    "OCR gives no To, From or Subject: they stay empty unless given below; the\n"
    "date is today's unless --date is given. OCR reads the languages of the\n"
    "profile's [KVR] OcrLanguages (as eng+deu), else English and the locale's\n"
    "language, where their trained data is installed (tesseract-ocr-LANG).\n"
    "\n"
    "  --list             print the scanners SANE finds, one a line: the name\n"
    "                     --device takes, then what the scanner says it is\n"
    "  --pdf FILE         write the scan to FILE (a new .pdf) instead of filing it\n"
    "  --device NAME      the scanner (default: the first --list shows)\n"
    "  --resolution DPI   dots per inch, 50 to 1200 (default 300; the nearest\n"
    "                     the scanner offers is used)\n"
    "  --mode MODE        Lineart, Gray or Color (default Gray)\n"
    "  --pages N          scan N pages from the flatbed, 1 to 500 (default 1)\n"
    "  --feeder           scan every page in the document feeder\n"
    KVR_FIELD_OPTIONS_HELP
    "  --progress         report each page on standard output, for a program\n"
    "                     running kvr scan: \"scanning PAGE PAGES\" (PAGES 0 while\n"
    "                     a feeder's count is unknown), then \"reading PAGE PAGES\"\n"
    "\n"
    "SIGTERM cancels the scan: nothing is filed or written.\n"
    "\n"
    "Exit status: 0 when the scan was filed; 1 when there is no scanner, the\n"
    "scanner failed or the scan could not be filed (nothing is filed then);\n"
    "2 when the command line is wrong.\n";

volatile sig_atomic_t g_stopRequested = 0;
void RequestStop(int) { g_stopRequested = 1; }

bool ParseNumber(const std::string& text, int low, int high, int* out) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::atoi(text.c_str());
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

int ListScanners() {
  std::vector<kvr::scan::Device> devices;
  std::string error;
  if (!kvr::scan::ListDevices(&devices, &error)) return FailHost(error);
  if (devices.empty()) return Fail("?No scanner found");
  for (const kvr::scan::Device& d : devices) {
    std::printf("%s\t%s %s (%s)\n", d.name.c_str(), d.vendor.c_str(), d.model.c_str(), d.type.c_str());
  }
  return 0;
}

}  // namespace

int CommandScan(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--device", "--resolution", "--mode", "--pages", "--pdf", "--to", "--from", "--subject", "--date"},
                              {"--feeder", "--list", "--progress"});
  if (Flag(args, "--list")) {
    if (const auto stop = Screen(args, kHelp, 0, 0, "?kvr scan --list takes nothing more (kvr scan --help)")) return *stop;
    return ListScanners();
  }
  const std::string* pdfOnly = Option(args, "--pdf");
  if (const auto stop = Screen(args, kHelp, pdfOnly ? 0 : 1, pdfOnly ? 0 : 1,
                               pdfOnly ? "?kvr scan --pdf takes no folder (kvr scan --help)"
                                       : "?kvr scan takes a folder (kvr scan --help)")) {
    return *stop;
  }

  kvr::scan::Settings settings;
  if (const std::string* device = Option(args, "--device")) settings.device = *device;
  if (const std::string* dpi = Option(args, "--resolution");
      dpi && !ParseNumber(*dpi, kvr::scan::kMinResolution, kvr::scan::kMaxResolution, &settings.resolution)) {
    return UsageError("?Bad resolution - " + *dpi + " (50 to 1200)");
  }
  if (const std::string* mode = Option(args, "--mode"); mode && !kvr::scan::ParseMode(*mode, &settings.mode)) {
    return UsageError("?Bad mode - " + *mode + " (Lineart, Gray or Color)");
  }
  const std::string* pages = Option(args, "--pages");
  settings.feeder = Flag(args, "--feeder");
  if (pages && settings.feeder) return UsageError("?kvr scan takes --pages or --feeder, not both");
  if (pages && !ParseNumber(*pages, 1, kvr::scan::kMaxPages, &settings.pages)) {
    return UsageError("?Bad page count - " + *pages + " (1 to 500)");
  }
  FieldOptions fields;
  if (const auto stop = TakeFieldOptions(args, &fields)) return *stop;
  if (pdfOnly && (fields.to || fields.from || fields.subject || fields.dated)) {
    return UsageError("?kvr scan --pdf files nothing: --to, --from, --subject and --date go with a folder");
  }
  char languages[128] = "";
  GetProfileString(kProfileSection, "OcrLanguages", "", languages, sizeof languages);
  settings.ocrLanguages = languages;

  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGTERM, &stop, nullptr);
  const bool terminal = isatty(STDERR_FILENO) != 0;
  const bool reported = Flag(args, "--progress");
  const auto progress = [terminal, reported](kvr::scan::Stage stage, int page, int total) {
    const bool reading = stage == kvr::scan::Stage::Reading;
    if (reported) {
      std::printf("%s %d %d\n", reading ? "reading" : "scanning", page, total);
      std::fflush(stdout);
    }
    if (terminal && reading) {
      std::fprintf(stderr, "\r\033[KReading the text of page %d of %d", page, total);
    } else if (terminal && total > 0) {
      std::fprintf(stderr, "\r\033[KScanning page %d of %d", page, total);
    } else if (terminal) {
      std::fprintf(stderr, "\r\033[KScanning page %d", page);
    }
    return g_stopRequested == 0;
  };
  std::string error;
  if (pdfOnly) {
    const int scanned = kvr::scan::ScanToPdf(settings, *pdfOnly, progress, &error);
    if (terminal) std::fputs("\r\033[K", stderr);
    if (scanned == 0) return error.empty() ? 1 : FailHost(error);
    return 0;
  }

  // The folder first: a scan is not made for a folder that cannot take it.
  if (!OpenFolderForCommand(args.positional[0], Access::Write)) return 1;
  g_settingsWord &= static_cast<WORD>(~(kExternalVolume | kDeleteAddedFile));
  kvr::scan::ScanScratch scratch("kvr-scan");
  if (!scratch.made()) {
    CloseFolder();
    return Fail("?Cannot make a scratch directory for the scan");
  }
  const std::string pdf = scratch.pdf();
  const int scanned = kvr::scan::ScanToPdf(settings, pdf, progress, &error);
  if (terminal) std::fputs("\r\033[K", stderr);
  if (scanned == 0) {
    CloseFolder();
    return error.empty() ? 1 : FailHost(error);
  }
  AddRequest source;
  char name[kSourcePathRoom];
  int added = kAddFailed;
  if (TakeSourceArgument(pdf, source, name)) added = FileSources({source}, fields);
  CloseFolder();
  return added == kAddFailed ? 1 : 0;
}

}  // namespace kvr::cli
