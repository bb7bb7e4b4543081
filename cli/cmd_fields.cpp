#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "intake/add_prefill.h"
#include "store/add_document.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr fields FILE\n"
    "\n"
    "Prints what Kavrel's Add dialog would fill in for FILE, without filing it:\n"
    "the reader that found its fields (word, marked-text, plain-text, or the\n"
    "document format: pdf, docx, odt, rtf, mail), then its To, From, Subject\n"
    "and date (month/day/year), one per line. A Word for Windows document gives\n"
    "its summary, a text file its To:, From: and Subject: lines; a PDF, .docx,\n"
    "odt or RTF its title (To), author (From) and subject, a mail its decoded\n"
    "headers and the date of its Date header. Characters Kavrel cannot store\n"
    "show as ?.\n";

// A recognised document format goes before the reader, whose value is looked at only when there is
// no such format.
const char* ReaderName(const PrefillResult& found) {
  if (found.document != kvr::documents::DocumentKind::None) return kvr::documents::KindName(found.document);
  switch (found.reader) {
    case ExtractReader::Word: return "word";
    case ExtractReader::MarkedText: return "marked-text";
    // Leaves the switch instead of returning, so that the last line serves plain text and the
    // function returns a name for any other value too.
    case ExtractReader::PlainText: break;
  }
  return "plain-text";
}
}  // namespace

int CommandFields(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {}, {});
  if (const auto stop = Screen(args, kHelp, 1, 1, "?kvr fields takes one file (kvr fields --help)")) return *stop;
  AddRequest request;
  char name[kSourcePathRoom];
  if (!TakeSourceArgument(args.positional[0], request, name)) return 1;
  const PrefillResult found = PrefillAddRequest(name, request);
  if (!found.opened) return Fail("?Open failed for - " + std::string(name));
  if (found.dated) {
    request.month = found.month;
    request.day = found.day;
    request.year = found.year;
  }
  char date[40] = "";
  if (found.stamped) FormatDetailDate(request.month, request.day, request.year, date, sizeof date, ThisYear(std::time(nullptr)));
  PrintLine(std::string("Reader: ") + ReaderName(found));
  PrintLine(std::string("To: ") + request.to);
  PrintLine(std::string("From: ") + request.from);
  PrintLine(std::string("Subject: ") + request.subject);
  PrintLine(std::string("Date: ") + date);
  // A write error, with its reason, is the program's to report as it closes
  // standard output (FinishStandardOutput).
  return 0;
}

}  // namespace kvr::cli
