/*
 * Prints a folder's index to a PDF file, a CUPS destination or the device that the profile names.
 * The options are first turned into a device string and a DEVMODE; the user interface layer is
 * then started without a display, and the profile is asked if no device was given. Only after
 * these steps is the folder opened and the index printed. The closing lines come from the record
 * of the last delivery.
 */
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "common/shell_state.h"
#include "platform/dos.h"
#include "platform/text_codec.h"
#include "platform/user.h"
#include "print/print_index.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr print FOLDER [--pdf FILE | --printer NAME] [--paper A4|Letter|Legal] [--landscape]\n"
    "\n"
    "Prints the folder's index as Kavrel's File > Print does: a header with the\n"
    "folder's name, the date, the time and the page number, the column headings,\n"
    "then one line per document in the columns that Kavrel's settings show.\n"
    "\n"
    "  --pdf FILE      write a PDF file instead (an existing file is replaced)\n"
    "  --printer NAME  print on this CUPS destination (NAME or NAME/INSTANCE)\n"
    "  --paper SIZE    a PDF's paper: A4, Letter or Legal (else the locale's)\n"
    "  --landscape     a PDF's pages turned on their side\n"
    "\n"
    "Without either, the index goes where the profile's [windows] device= names,\n"
    "else to the default CUPS destination, else to KVR-INDEX.PDF in the documents\n"
    "directory. A CUPS job is laid out on the destination's own paper. Prints\n"
    "where it went (and CUPS's request id), or why CUPS refused the job; the exit\n"
    "status is 0 only when the whole job was delivered.\n";
}  // namespace

int CommandPrint(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--pdf", "--printer", "--paper"}, {"--landscape"});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr print takes one folder (kvr print --help)")) return *stop;
  const std::string* pdf = Option(args, "--pdf");
  const std::string* printer = Option(args, "--printer");
  if (pdf && printer) return UsageError("?kvr print takes --pdf or --printer, not both");
  // Starts as all zeros. A bit in dmFields tells which members hold a choice, and with no bit set
  // the print call gets no DEVMODE at all.
  DEVMODE init{};
  if (const std::string* paper = Option(args, "--paper")) {
    init.dmFields |= DM_PAPERSIZE;
    if (strcasecmp(paper->c_str(), "A4") == 0)
      init.dmPaperSize = DMPAPER_A4;
    else if (strcasecmp(paper->c_str(), "Letter") == 0)
      init.dmPaperSize = DMPAPER_LETTER;
    else if (strcasecmp(paper->c_str(), "Legal") == 0)
      init.dmPaperSize = DMPAPER_LEGAL;
    else
      return UsageError("?kvr print --paper takes A4, Letter or Legal, not " + kvr::text::Utf8ToAnsi(*paper));
  }
  if (Flag(args, "--landscape")) {
    init.dmFields |= DM_ORIENTATION;
    init.dmOrientation = DMORIENT_LANDSCAPE;
  }
  // The name becomes part of a string whose parts are separated by commas, so a comma inside it
  // would shift the parts. An empty name is refused here too, before it could make an empty part.
  if (printer && (printer->empty() || printer->find_first_of(", ") != std::string::npos))
    return Fail("?No such printer - " + kvr::text::Utf8ToAnsi(*printer));

  // Stays empty when neither option is given, which is the sign further down to look in the
  // profile.
  std::string device;
  if (pdf) {
    if (pdf->empty()) return UsageError("?kvr print --pdf takes a file name");
    // Absolute, so that the job and the line saying where it went agree.
    std::string host = *pdf;
    // A name with a leading slash or a drive letter is taken as it is. Any other is joined to the
    // current directory: "out.pdf" in /home/ann becomes "/home/ann/out.pdf".
    if (host[0] != '/' && !kvr::dos::HasDriveLetter(host.c_str())) {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) == nullptr) return Fail("?No current directory");
      host = std::string(cwd) + "/" + host;
    }
    // The limit is a multiple of the room for a printer device, since the path travels inside the
    // device string.
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(host, kPrinterDeviceRoom * 4);
    if (taken.refusal != kvr::dos::Refusal::None) return FailHost(taken.message);
    device = "PDF,PDF," + taken.dos;
  } else if (printer) {
    const std::string name = kvr::text::Utf8ToAnsi(*printer);
    // The printer "office" gives "office,CUPS,office": the device, its driver and its port. The
    // PDF case above has the same form, with the path as the port.
    device = name + ",CUPS," + name;
  }

  // Qt gets an argument list of its own, ended by a null pointer and holding just the program
  // name, so it does not see the options of this command.
  int qtArgc = 1;
  char program[] = "kvr";
  char* qtArgv[] = {program, nullptr};
  g_shell.instance = kvr::ui::StartupHeadless(qtArgc, qtArgv);
  if (device.empty()) {
    char value[kPrinterDeviceRoom];
    // If the profile names nothing, the device stays empty and the print call receives an empty
    // string, which leaves the choice of destination to it.
    if (ReadPrinterDevice(value, sizeof value)) device = value;
  }

  // A CUPS job takes the paper the destination prints on.
  PrinterDeviceValue target;
  // Tested after the profile was asked, so a CUPS destination that comes from there is refused in
  // the same way as one given with --printer. The driver name is compared without regard to case.
  if (init.dmFields && ParsePrinterDevice(device.c_str(), &target) && strcasecmp(target.driver.c_str(), "PDF") != 0)
    return Fail("?kvr print --paper and --landscape are for a PDF file, not " + target.device);

  if (!OpenFolderForCommand(args.positional[0])) return 1;
  // The result is kept while the folder is closed, so success and failure share the one
  // CloseFolder.
  const BOOL delivered = PrintIndexOn(device.c_str(), init.dmFields ? &init : nullptr);
  CloseFolder();
  // The message said what failed; CUPS's own reason follows it.
  if (!delivered) return *PrinterFailureReason() ? Fail(PrinterFailureReason()) : 1;

  const PrintDelivery delivery = LastDelivery(device.c_str(), false);
  // A delivery without pages is still a success and exits with 0; it only gets different words.
  if (delivery.pages == 0)
    PrintLine(std::string("No page to print: nothing ") + (delivery.file ? "written to " : "sent to ") + delivery.place);
  else
    PrintLine("Printed " + delivery.PagesAndPlace());
  // A request id is present only for some deliveries, so its line is left out when the text is
  // empty.
  if (!delivery.request.empty()) PrintLine("request id is " + delivery.request);
  return 0;
}

}  // namespace kvr::cli
