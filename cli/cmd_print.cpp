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
    "Usage: kvr print FOLDER [--pdf FILE | --printer NAME]\n"
    "\n"
    "Prints the folder's index as Kavrel's File > Print does: a header with the\n"
    "folder's name, the date, the time and the page number, the column headings,\n"
    "then one line per document in the columns that Kavrel's settings show.\n"
    "\n"
    "  --pdf FILE      write a PDF file instead (an existing file is replaced)\n"
    "  --printer NAME  print on this CUPS destination\n"
    "\n"
    "Without either, the index goes where the profile's [windows] device= names,\n"
    "else to the default CUPS destination, else to KVR-INDEX.PDF in the documents\n"
    "directory. Prints where it went; the exit status is 0 only when the whole\n"
    "job was delivered.\n";
}  // namespace

int CommandPrint(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--pdf", "--printer"}, {});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr print takes one folder (kvr print --help)")) return *stop;
  const std::string* pdf = Option(args, "--pdf");
  const std::string* printer = Option(args, "--printer");
  if (pdf && printer) return UsageError("?kvr print takes --pdf or --printer, not both");
  if (printer && (printer->empty() || printer->find_first_of(", ") != std::string::npos))
    return Fail("?No such printer - " + kvr::text::Utf8ToAnsi(*printer));

  std::string device;
  if (pdf) {
    if (pdf->empty()) return UsageError("?kvr print --pdf takes a file name");
    // Absolute, so that the job and the line saying where it went agree.
    std::string host = *pdf;
    if (host[0] != '/' && !kvr::dos::HasDriveLetter(host.c_str())) {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) == nullptr) return Fail("?No current directory");
      host = std::string(cwd) + "/" + host;
    }
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(host, kPrinterDeviceRoom * 4);
    if (taken.refusal != kvr::dos::Refusal::None) return FailHost(taken.message);
    device = "PDF,PDF," + taken.dos;
  } else if (printer) {
    const std::string name = kvr::text::Utf8ToAnsi(*printer);
    device = name + ",CUPS," + name;
  }

  int qtArgc = 1;
  char program[] = "kvr";
  char* qtArgv[] = {program, nullptr};
  g_shell.instance = kvr::ui::StartupHeadless(qtArgc, qtArgv);
  if (device.empty()) {
    char value[kPrinterDeviceRoom];
    if (ReadPrinterDevice(value, sizeof value)) device = value;
  }

  if (!OpenFolderForCommand(args.positional[0])) return 1;
  const BOOL delivered = PrintIndexOn(device.c_str());
  CloseFolder();
  if (!delivered) return 1;

  PrinterDeviceValue where;
  ParsePrinterDevice(device.c_str(), &where);
  const int pages = g_print.pageNumber > 0 ? g_print.pageNumber - 1 : 0;
  const bool pdfFile = strcasecmp(where.driver.c_str(), "PDF") == 0;
  const std::string place = pdfFile ? kvr::text::Utf8ToAnsi(kvr::dos::ToHost(where.port.c_str())) : where.device;
  if (pages == 0)
    PrintLine(std::string("No page to print: nothing ") + (pdfFile ? "written to " : "sent to ") + place);
  else
    PrintLine("Printed " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + (pdfFile ? " to " : " on ") + place);
  return 0;
}

}  // namespace kvr::cli
