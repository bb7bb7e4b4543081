#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "common/column_table.h"
#include "common/settings.h"
#include "platform/text_codec.h"
#include "platform/unicode_text.h"
#include "retrieve/find.h"
#include "retrieve/search_scan.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {

const char kHelp[] =
    "Usage: kvr search FOLDER PATTERN [--index|--no-index] [--text|--no-text] [--case]\n"
    "                  [--columns COLUMNS]\n"
    "\n"
    "Finds the documents whose index fields (stored file name, To, From, Subject)\n"
    "or stored text hold PATTERN, as Kavrel's Search dialog does, and prints one\n"
    "index line per hit, without a heading. Deleted documents are never found;\n"
    "documents on an external volume only through their index fields. The stored\n"
    "text of a PDF, .docx, .odt, RTF or MIME mail is the text extracted from it\n"
    "(kept in ~/.cache/kavrel; kvr cache --clear removes it). In such a text, and\n"
    "in a UTF-8 text file, PATTERN (in the locale's encoding) may hold any letter,\n"
    "and a space in it stands for any run of blanks and line ends.\n"
    "\n"
    "  --index, --no-index  search the index fields, or not (default: search)\n"
    "  --text, --no-text    search the stored texts, or not (default: search)\n"
    "  --case               match upper and lower case (default: letters are\n"
    "                       matched without regard to case)\n"
    "  --columns COLUMNS    the columns to show, as kvr list takes them\n"
    "\n"
    "These defaults hold whatever the search options in Kavrel's settings are; the\n"
    "columns are Kavrel's unless --columns is given. A pattern that begins with -\n"
    "follows --. Exit status: 0 with hits, 1 with none, 2 on an error.\n";

// Fail and Screen give their own statuses, so the code below drops or maps them and returns this
// one.
constexpr int kError = 2;

}  // namespace

int CommandSearch(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--columns"}, {"--index", "--no-index", "--text", "--no-text", "--case"});
  if (const auto stop = Screen(args, kHelp, 2, 2, "?kvr search takes a folder and a pattern (kvr search --help)")) {
    return *stop == 0 ? 0 : kError;
  }
  WORD options = kSearchIndex | kSearchText;
  for (const auto& [name, value] : args.options) {
    if (name == "--index") options |= kSearchIndex;
    if (name == "--no-index") options &= static_cast<WORD>(~kSearchIndex);
    if (name == "--text") options |= kSearchText;
    if (name == "--no-text") options &= static_cast<WORD>(~kSearchText);
    if (name == "--case") options |= kMatchCase;
  }
  // The argument comes in the locale's encoding; the search takes UTF-8.
  std::string pattern;
  if (!LocaleTextToUtf8(args.positional[1], &pattern)) {
    FailHost("?Pattern is not text in the locale's encoding - " + kvr::text::Utf8ToAnsiLegible(args.positional[1]));
    return kError;
  }
  if (kvr::text::CountCharacters(pattern) >= static_cast<size_t>(kvr::retrieve::kPatternRoom)) {
    FailHost("?Pattern longer than 119 characters - " + pattern);
    return kError;
  }
  if (!OpenFolderForCommand(args.positional[0])) return kError;
  WORD columns = g_settingsWord;
  if (const std::string* c = Option(args, "--columns"); c && !ParseColumns(*c, &columns)) {
    CloseFolder();
    Fail("?Unknown columns " + *c);
    return kError;
  }
  char line[kLineRoom];
  const int hits = kvr::retrieve::Find(pattern.c_str(), options, [&](HGLOBAL, const DocumentRecord& record) {
    BuildIndexLine(record, columns, line, sizeof line);
    PrintLine(line);
  });
  CloseFolder();
  return hits > 0 ? 0 : 1;
}

}  // namespace kvr::cli
