// Printer device contexts over Qt's print support: the "PDF" driver writes a
// PDF file, any other driver a CUPS destination. Either way the job is drawn
// into a PDF in an unnamed file (platform/unnamed_file.h), laid out as the
// destination's paper, every write of it checked, and only a job that ends
// well and is on the disk is delivered: given the target file's name, or
// handed to CUPS, which takes PDF from every client. So a full disk, a kill
// or a cancel leaves any old file of the name as it was and no scratch file,
// and a cancelled CUPS job is withdrawn whole, which Qt's own CUPS engine
// cannot do once it has begun.
// A page starts when the first thing is drawn on it, so a job that ends
// after its last NEWFRAME has no blank page at its end, and a job without a
// page prints nothing: no paper, no file.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QDir>
#include <QStandardPaths>
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/lpoptions.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "platform/unnamed_file.h"
#include "platform/qt/window_system.h"
#include "platform/ui_test_support.h"

namespace kvr::qt {

namespace {
// The job's PDF as Qt writes it: every write checked, the first failure kept.
class CheckedOutput : public QIODevice {
 public:
  explicit CheckedOutput(FILE* stream) : stream_(stream) {}
  bool Failed() const { return failed_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 n) override {
    failed_ = failed_ || !kvr::io::WriteAll(stream_, data, static_cast<size_t>(n));
    return failed_ ? -1 : n;
  }

 private:
  FILE* stream_;
  bool failed_ = false;
};
}  // namespace

struct PrinterDevice {
  ~PrinterDevice() {
    if (dest) cupsFreeDests(1, dest);
  }
  std::unique_ptr<QPrinter> printer;  // the paper, margins and resolution
  // While a document is open: the unnamed file, a stream over a second
  // descriptor of it, and the PDF writer on that stream. The painter is
  // declared after them, so that it goes first.
  int file = -1;
  FILE* stream = nullptr;
  std::unique_ptr<CheckedOutput> output;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
  bool pdf = false;
  std::string target;       // PDF: the host path the file goes to
  std::string destination;  // CUPS: the destination's name as CUPS has it, NAME[/INSTANCE] (UTF-8)
  cups_dest_t* dest = nullptr;  // and the destination, with the user's options for it
  std::string jobName;      // UTF-8
  PRINTABORTPROC abortProc = nullptr;
  bool inDocument = false;
  bool pageOpen = false;
  int pages = 0;         // pages started
  bool aborted = false;  // the abort procedure said stop
};

namespace {

kvr::test::PrinterScript* g_printerScript = nullptr;

// Why the last CUPS destination or job failed, in CUPS's words; the last job
// delivered.
std::string g_printerReason;
std::string g_lastJobDestination;
int g_lastJobId = 0;

// Destination names as lp takes them: NAME or NAME/INSTANCE.
void SplitDestinationName(const std::string& full, std::string* name, std::string* instance) {
  const size_t slash = full.find('/');
  *name = full.substr(0, slash);
  *instance = slash == std::string::npos ? "" : full.substr(slash + 1);
}

std::string FullName(const cups_dest_t& dest) {
  return dest.instance ? std::string(dest.name) + "/" + dest.instance : std::string(dest.name);
}

// The destination as CUPS finds it: without regard to case, instances
// (lpoptions) included; a copy the caller frees with cupsFreeDests, or null
// with the reason in g_printerReason.
cups_dest_t* FindDestination(const std::string& full) {
  std::string name, instance;
  SplitDestinationName(full, &name, &instance);
  if (name.empty()) return nullptr;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
  if (!http) {
    g_printerReason = std::string("cannot connect to the CUPS scheduler at ") + cupsServer();
    return nullptr;
  }
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  cups_dest_t* found = cupsGetDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), count, dests);
  cups_dest_t* copy = nullptr;
  if (found) {
    cupsCopyDest(found, 0, &copy);
  } else if ((copy = cupsGetNamedDest(http, name.c_str(), instance.empty() ? nullptr : instance.c_str())) == nullptr) {
    // A destination the list does not show (a temporary queue) is asked for by name.
    g_printerReason = cupsLastErrorString();
  }
  cupsFreeDests(count, dests);
  httpClose(http);
  return copy;
}

bool DestinationExists(const std::string& name) {
  if (g_printerScript) return g_printerScript->HasDestination(name);
  cups_dest_t* dest = FindDestination(name);
  if (dest) cupsFreeDests(1, dest);
  return dest != nullptr;
}

// The default a user chose, known without the scheduler: the variables lp
// reads, then the lpoptions files.
std::string ChosenDefault() {
  if (const char* lpdest = std::getenv("LPDEST"); lpdest && *lpdest) return lpdest;
  if (const char* printer = std::getenv("PRINTER"); printer && *printer && std::strcmp(printer, "lp") != 0)
    return printer;
  return kvr::printing::ChosenLpoptionsDefault();
}

// The default destination; one the user chose is named even when CUPS
// cannot reach it, so that the job fails rather than go to a file.
std::string DefaultDestination() {
  if (g_printerScript) return g_printerScript->DefaultDestination();
  if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
    const std::string name = FullName(*dest);
    cupsFreeDests(1, dest);
    return kvr::text::Utf8ToAnsi(name);
  }
  return kvr::text::Utf8ToAnsi(ChosenDefault());
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a PDF may go: a regular file or no file yet, in a directory that exists.
bool UsablePdfTarget(const std::string& host) {
  if (host.empty() || host.back() == '/') return false;
  struct stat st {};
  if (lstat(host.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) && stat(host.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
  }
  return IsDirectory(DirectoryOf(host));
}

void SetUpPdf(QPrinter& printer, const DEVMODE* init = nullptr) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  int width = 0, height = 0, dpi = 0;
  if (g_printerScript && g_printerScript->CustomPage(&width, &height, &dpi)) {
    printer.setResolution(dpi);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(width * 72.0 / dpi, height * 72.0 / dpi), QPageSize::Point,
                                  QStringLiteral("Custom"), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    return;
  }
  // A laser printer's resolution; the paper asked for, else the one the locale uses.
  printer.setResolution(300);
  const bool letter = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
  QPageSize::PageSizeId paper = letter ? QPageSize::Letter : QPageSize::A4;
  if (init && (init->dmFields & DM_PAPERSIZE)) {
    if (init->dmPaperSize == DMPAPER_A4) paper = QPageSize::A4;
    if (init->dmPaperSize == DMPAPER_LETTER) paper = QPageSize::Letter;
    if (init->dmPaperSize == DMPAPER_LEGAL) paper = QPageSize::Legal;
  }
  printer.setPageSize(QPageSize(paper));
  if (init && (init->dmFields & DM_ORIENTATION) && init->dmOrientation == DMORIENT_LANDSCAPE)
    printer.setPageOrientation(QPageLayout::Landscape);
  // The quarter inch a laser printer cannot reach.
  printer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Point);
}

// A paper size with its margins, in hundredths of a millimetre as CUPS has it.
struct DestinationPaper {
  cups_size_t size{};
  bool known = false;
};

// The default paper of a destination with a driver (a PPD): what its jobs are
// printed on, where CUPS does not say it as media-default. The PPD interface
// is the one libcups offers for this, deprecated or not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
DestinationPaper DriverPaper(const cups_dest_t& dest, const char* name) {
  DestinationPaper out;
  const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, dest.name);
  if (!file) return out;
  const std::string path = file;
  if (ppd_file_t* ppd = ppdOpenFile(path.c_str())) {
    ppdMarkDefaults(ppd);
    if (const ppd_size_t* size = ppdPageSize(ppd, name); size && size->width > 0 && size->length > 0) {
      const auto hundredths = [](float points) { return static_cast<int>(points * 2540.0f / 72.0f + 0.5f); };
      out.known = true;
      std::snprintf(out.size.media, sizeof out.size.media, "%s", size->name);
      out.size.width = hundredths(size->width);
      out.size.length = hundredths(size->length);
      out.size.left = hundredths(size->left);
      out.size.bottom = hundredths(size->bottom);
      out.size.right = hundredths(size->width - size->right);
      out.size.top = hundredths(size->length - size->top);
    }
    ppdClose(ppd);
  }
  unlink(path.c_str());
  return out;
}
#pragma GCC diagnostic pop

// The paper a job on the destination is printed on: the user's choice for it
// (lpoptions, an instance's), else the destination's media-default, else its
// driver's default.
DestinationPaper PaperOf(cups_dest_t* dest, cups_dinfo_t* info) {
  DestinationPaper out;
  const char* chosen = cupsGetOption("media", dest->num_options, dest->options);
  if (!chosen) chosen = cupsGetOption("PageSize", dest->num_options, dest->options);
  if (!chosen) {
    ipp_attribute_t* given = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
    const char* media = given ? ippGetString(given, 0, nullptr) : nullptr;
    if (media && *media) chosen = media;
  }
  // A PWG or IPP name, else the driver's own (PageSize=Letter).
  if (chosen && cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, chosen, CUPS_MEDIA_FLAGS_DEFAULT, &out.size))
    out.known = true;
  if (!out.known) out = DriverPaper(*dest, chosen);
  return out;
}

// A CUPS destination's own paper, margins, orientation and resolution: the
// user's options for it (lpoptions, an instance's) first, then the
// destination's defaults; the locale's paper where CUPS tells none. A paper
// that the destination says it prints to the edge gets the quarter inch the
// PDF driver leaves, since few printers do.
void SetUpDestinationPage(QPrinter& printer, cups_dest_t* dest) {
  SetUpPdf(printer);
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return;
  const auto option = [dest](const char* name) { return cupsGetOption(name, dest->num_options, dest->options); };
  const DestinationPaper paper = PaperOf(dest, info);
  if (ipp_attribute_t* resolution = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int dpi = ippGetResolution(resolution, 0, &y, &units);
    if (units == IPP_RES_PER_CM) dpi = dpi * 254 / 100;
    if (dpi >= 72 && dpi <= 1200) printer.setResolution(dpi);
  }
  // 4 and 5: landscape and reverse landscape.
  int orientation = 0;
  if (const char* requested = option("orientation-requested"))
    orientation = std::atoi(requested);
  else if (option("landscape"))
    orientation = 4;
  else if (ipp_attribute_t* given = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "orientation-requested"))
    orientation = ippGetInteger(given, 0);
  cupsFreeDestInfo(info);
  const bool landscape = orientation == 4 || orientation == 5;
  const QPageLayout::Orientation turn = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
  if (!paper.known) {
    printer.setPageOrientation(turn);
    return;
  }
  const cups_size_t& size = paper.size;
  QMarginsF margins(size.left, size.top, size.right, size.bottom);
  if (margins.isNull()) margins = QMarginsF(635, 635, 635, 635);
  // Margins turn with the paper.
  if (landscape) margins = QMarginsF(margins.top(), margins.right(), margins.bottom(), margins.left());
  const QPageSize pageSize(QSizeF(size.width / 100.0, size.length / 100.0), QPageSize::Millimeter,
                           QString::fromUtf8(size.media), QPageSize::FuzzyMatch);
  printer.setPageLayout(QPageLayout(pageSize, turn, margins / 100.0, QPageLayout::Millimeter));
}

// The fixed-pitch font of the list window at 12 points on this printer.
HFONT DefaultFontFor(const QPrinter& printer) {
  LOGFONT lf{};
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof lf, &lf);
  lf.lfHeight = -std::max(1, (12 * printer.logicalDpiY() + 36) / 72);
  return MakeFont(lf);
}

// The job's file: unnamed, beside the target, so that it takes the
// target's name in as few steps as the kernel allows; a CUPS job's in the
// temporary directory.
bool OpenJobFile(PrinterDevice& d) {
  d.file = kvr::io::OpenUnnamed(d.pdf ? DirectoryOf(d.target) : QDir::tempPath().toStdString());
  if (d.file < 0) return false;
  const int second = fcntl(d.file, F_DUPFD_CLOEXEC, 0);
  d.stream = second >= 0 ? fdopen(second, "wb") : nullptr;
  if (d.stream == nullptr) {
    if (second >= 0) close(second);
    kvr::io::CloseUnnamed(d.file);
    d.file = -1;
    return false;
  }
  d.output = std::make_unique<CheckedOutput>(d.stream);
  d.output->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  d.writer = std::make_unique<QPdfWriter>(d.output.get());
  d.writer->setResolution(d.printer->resolution());
  d.writer->setPageLayout(d.printer->pageLayout());
  d.writer->setTitle(d.printer->docName());
  return true;
}

// Puts the PDF down on the disk; false when any write, the flush or the
// close failed.
bool SealJobFile(PrinterDevice& d) {
  bool ok = !d.output->Failed() && kvr::io::FlushToDisk(d.stream);
  if (!ok) kvr::io::DiscardBuffered(d.stream);
  ok = std::fclose(d.stream) == 0 && ok;
  d.stream = nullptr;
  struct stat st {};
  return ok && fstat(d.file, &st) == 0 && st.st_size > 0;
}

// Closes whatever of the job's file is still open; an unnamed file goes.
void CloseJobFile(PrinterDevice& d) {
  d.writer.reset();
  d.output.reset();
  if (d.stream) {
    kvr::io::DiscardBuffered(d.stream);
    std::fclose(d.stream);
    d.stream = nullptr;
  }
  kvr::io::CloseUnnamed(d.file);
  d.file = -1;
}

// Ends the document without delivering it.
void Discard(PrinterDevice& d) {
  if (d.painter.isActive()) d.painter.end();
  CloseJobFile(d);
  d.inDocument = false;
}

// The destination's printer-state-reasons, when there are any but "none".
std::string StateReasons(const PrinterDevice& d) {
  cups_dest_t* now = cupsGetNamedDest(CUPS_HTTP_DEFAULT, d.dest->name, d.dest->instance);
  const char* reasons = now ? cupsGetOption("printer-state-reasons", now->num_options, now->options) : nullptr;
  std::string out = reasons && std::strcmp(reasons, "none") != 0 ? reasons : "";
  if (now) cupsFreeDests(1, now);
  return out;
}

// Hands the finished PDF to the CUPS destination, with the options the user
// keeps for it (its instance's among them), as lp does; 1, or SP_ERROR when
// CUPS would not take it.
int Submit(const PrinterDevice& d) {
  if (g_printerScript) {
    g_printerScript->Submitted(d.destination, d.jobName, d.pages);
    g_lastJobDestination = d.destination;
    g_lastJobId = static_cast<int>(g_printerScript->submitted().size());
    return 1;
  }
  const std::string file = kvr::io::UnnamedPath(d.file);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, d.dest->name, file.c_str(), d.jobName.c_str(),
                                d.dest->num_options, d.dest->options);
  if (id <= 0) {
    g_printerReason = cupsLastErrorString();
    if (const std::string reasons = StateReasons(d); !reasons.empty())
      g_printerReason += " (printer-state-reasons: " + reasons + ")";
    return SP_ERROR;
  }
  g_lastJobDestination = d.dest->name;
  g_lastJobId = id;
  return 1;
}

int StartDocument(PrinterDevice& d, LPCSTR name, int count) {
  if (d.inDocument) return SP_ERROR;
  const size_t length = name && count > 0 ? strnlen(name, static_cast<size_t>(count)) : 0;
  d.printer->setDocName(FromAnsi(std::string_view(name ? name : "", length)));
  d.jobName = kvr::text::AnsiToUtf8(std::string_view(name ? name : "", length));
  if (!OpenJobFile(d)) return SP_ERROR;
  if (!d.painter.begin(d.writer.get())) {
    CloseJobFile(d);
    return SP_ERROR;
  }
  d.inDocument = true;
  d.pageOpen = false;
  d.pages = 0;
  d.aborted = false;
  return 1;
}

bool CallAbortProc(PrinterDevice& d, HDC dc) {
  if (!d.abortProc || d.aborted) return !d.aborted;
  ProgramCall call;
  if (!d.abortProc(dc, 0)) d.aborted = true;
  return !d.aborted;
}

int EndPage(PrinterDevice& d, HDC dc) {
  if (!d.inDocument) return SP_ERROR;
  if (!PrinterPage(&d)) return SP_ERROR;  // a page with nothing on it is still a page
  d.pageOpen = false;
  return CallAbortProc(d, dc) ? 1 : SP_APPABORT;
}

int EndDocument(PrinterDevice& d) {
  if (!d.inDocument) return SP_ERROR;
  d.inDocument = false;
  bool ok = d.painter.end();
  // A job without a page leaves no file (and any file of the name as it was)
  // and sends nothing; a cancelled CUPS job is withdrawn, a cancelled PDF
  // keeps the pages that were finished.
  if (ok && (d.pages == 0 || (d.aborted && !d.pdf))) {
    CloseJobFile(d);
    return 1;
  }
  ok = SealJobFile(d) && ok;
  int result = ok ? 1 : SP_OUTOFDISK;
  if (!d.pdf) {
    result = ok ? Submit(d) : SP_ERROR;
  } else if (ok && !kvr::io::LinkUnnamedReplacing(d.file, d.target)) {
    result = SP_OUTOFDISK;
  }
  CloseJobFile(d);
  return result;
}

int Run(HDC dc, int escape, int count, LPCSTR data, PRINTABORTPROC proc) {
  PrinterDevice* d = PrinterOfDc(dc);
  if (!d) return SP_ERROR;
  const std::string logged =
      escape == STARTDOC && data && count > 0 ? std::string(data, strnlen(data, static_cast<size_t>(count))) : "";
  int injected = 0;
  if (g_printerScript && g_printerScript->TakeFailure(escape, &injected)) {
    g_printerScript->LogEscape(escape, injected, logged);
    return injected;
  }
  int result = SP_ERROR;
  switch (escape) {
    case SETABORTPROC:
      d->abortProc = proc;
      result = 1;
      break;
    case STARTDOC: result = StartDocument(*d, data, count); break;
    case NEWFRAME: result = EndPage(*d, dc); break;
    case ENDDOC: result = EndDocument(*d); break;
    default: result = 0; break;  // not supported
  }
  if (g_printerScript) g_printerScript->LogEscape(escape, result, logged);
  return result;
}

std::string DocumentsDirectory() {
  if (const char* x = std::getenv("XDG_DOCUMENTS_DIR"); x && *x == '/' && IsDirectory(x)) return x;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && IsDirectory(docs.toStdString())) return docs.toStdString();
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  return "/";
}

// [windows] device as the host would have it: the CUPS default destination,
// else a PDF in the documents directory.
bool HostPrinterDevice(const char* section, const char* key, std::string* value) {
  if (strcasecmp(section, "windows") != 0 || strcasecmp(key, "device") != 0) return false;
  const std::string name = DefaultDestination();
  if (!name.empty()) {
    *value = kvr::text::AnsiToUtf8(name + ",CUPS," + name);
    return true;
  }
  std::string dir = DocumentsDirectory();
  if (dir.back() != '/') dir += '/';
  const std::string dos = kvr::dos::FromHost(dir + "KVR-INDEX.PDF");
  if (dos.empty()) return false;
  *value = kvr::text::AnsiToUtf8("PDF,PDF," + dos);
  return true;
}

const bool g_hostAnswerAdded = (kvr::profile::AddHostAnswer(HostPrinterDevice), true);

}  // namespace

QPainter* PrinterPage(PrinterDevice* d) {
  if (!d || !d->inDocument) return nullptr;
  if (!d->pageOpen) {
    if (d->pages > 0 && !d->writer->newPage()) return nullptr;
    ++d->pages;
    d->pageOpen = true;
    if (g_printerScript) g_printerScript->PageStarted();
  }
  return &d->painter;
}

void PrinterLineDone(PrinterDevice* d, HDC dc) { CallAbortProc(*d, dc); }

bool PrinterCaps(PrinterDevice* d, int index, int* value) {
  const QPrinter& p = *d->printer;
  switch (index) {
    case TECHNOLOGY: *value = DT_RASPRINTER; return true;
    case HORZRES: *value = p.width(); return true;
    case VERTRES: *value = p.height(); return true;
    case HORZSIZE: *value = p.widthMM(); return true;
    case VERTSIZE: *value = p.heightMM(); return true;
    case BITSPIXEL: *value = 1; return true;
    case PLANES: *value = 1; return true;
    case LOGPIXELSX: *value = p.logicalDpiX(); return true;
    case LOGPIXELSY: *value = p.logicalDpiY(); return true;
    default: return false;
  }
}

}  // namespace kvr::qt

namespace kvr::test {

PrinterScript::PrinterScript() { kvr::qt::g_printerScript = this; }
PrinterScript::~PrinterScript() {
  if (kvr::qt::g_printerScript == this) kvr::qt::g_printerScript = nullptr;
}

void PrinterScript::AddDestination(const std::string& name, bool isDefault) {
  destinations_.push_back(name);
  if (isDefault && default_.empty()) default_ = name;
}

void PrinterScript::SetPage(int width, int height, int dpi) {
  pageWidth_ = width;
  pageHeight_ = height;
  pageDpi_ = dpi;
}

std::vector<int> PrinterScript::EscapeNumbers() const {
  std::vector<int> out;
  for (const auto& e : escapes_) out.push_back(e.escape);
  return out;
}

bool PrinterScript::HasDestination(const std::string& name) const {
  for (const auto& d : destinations_)
    if (d == name) return true;
  return false;
}

bool PrinterScript::CustomPage(int* width, int* height, int* dpi) const {
  if (pageDpi_ <= 0) return false;
  *width = pageWidth_;
  *height = pageHeight_;
  *dpi = pageDpi_;
  return true;
}

bool PrinterScript::TakeFailure(int escape, int* result) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->escape == escape) {
      *result = it->result;
      failures_.erase(it);
      return true;
    }
  }
  return false;
}

void PrinterScript::Text(DrawOp op) {
  if (pages_.empty()) pages_.emplace_back();
  pages_.back().push_back(std::move(op));
}

PrinterScript* ActivePrinterScript() { return kvr::qt::g_printerScript; }

void NotePrintedText(DrawOp op) {
  if (kvr::qt::g_printerScript) kvr::qt::g_printerScript->Text(std::move(op));
}

}  // namespace kvr::test

using namespace kvr::qt;

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void* initData) {
  g_printerReason.clear();
  g_lastJobDestination.clear();
  g_lastJobId = 0;
  if (!driver || !*driver || !device || !QGuiApplication::instance()) return 0;
  auto d = std::make_unique<PrinterDevice>();
  d->pdf = strcasecmp(driver, "PDF") == 0;
  if (d->pdf) {
    if (!port || !*port) return 0;
    d->target = kvr::dos::ToHost(port);
    if (!UsablePdfTarget(d->target)) return 0;
    d->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    SetUpPdf(*d->printer, static_cast<const DEVMODE*>(initData));
  } else {
    if (!*device) return 0;
    d->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (g_printerScript) {
      if (!DestinationExists(device)) return 0;
      d->destination = kvr::text::AnsiToUtf8(device);
      SetUpPdf(*d->printer);
    } else {
      d->dest = FindDestination(kvr::text::AnsiToUtf8(device));
      if (!d->dest) return 0;
      d->destination = FullName(*d->dest);
      SetUpDestinationPage(*d->printer, d->dest);
    }
  }
  const HFONT font = DefaultFontFor(*d->printer);
  if (!font) return 0;
  PrinterDevice* raw = d.release();
  const HDC dc = NewPrinterDc(raw, font);
  if (!dc) {
    DeleteObject(font);
    delete raw;
  }
  return dc;
}

BOOL DeleteDC(HDC dc) {
  PrinterDevice* device = nullptr;
  HFONT font = 0;
  EndPrinterDc(dc, &device, &font);
  if (!device) return FALSE;
  if (device->inDocument) Discard(*device);
  delete device;
  DeleteObject(font);
  return TRUE;
}

int Escape(HDC dc, int escape, int count, LPCSTR data, void*) {
  return Run(dc, escape, count, data, nullptr);
}

int Escape(HDC dc, int escape, int count, PRINTABORTPROC proc, void*) {
  return Run(dc, escape, count, nullptr, escape == SETABORTPROC ? proc : nullptr);
}

LPCSTR PrinterFailureReason() {
  static std::string ansi;
  ansi = kvr::text::Utf8ToAnsi(g_printerReason);
  return ansi.c_str();
}

int PrinterJobId(char* destination, int room) {
  if (destination && room > 0) std::snprintf(destination, static_cast<size_t>(room), "%s", kvr::text::Utf8ToAnsi(g_lastJobDestination).c_str());
  return g_lastJobId;
}
