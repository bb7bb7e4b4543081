#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>

#include "cli/cli_common.h"
#include "intake/add_prefill.h"
#include "intake/add_source.h"
#include "platform/dos.h"
#include "platform/text_codec.h"
#include "retrieve/keep_texts.h"
#include "common/settings.h"
#include "store/add_document.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr add FOLDER FILE... [options]\n"
    "\n"
    "Files each FILE into FOLDER under the next Document ID, in the order given.\n"
    "To, From and Subject are taken from the document as Kavrel's Add dialog\n"
    "takes them (a Word document's summary, the To:, From: and Subject: lines\n"
    "of a mail or text file, a PDF's, .docx's, .odt's or RTF's title, author and\n"
    "subject, a MIME mail's decoded headers; see kvr fields) and the date from\n"
    "the file's time stamp; the options below replace them. To and From keep at\n"
    "most 20 characters, the Subject 40. A copy of each file is stored and the\n"
    "file is kept, whatever Kavrel's settings say, unless an option below asks\n"
    "otherwise. Nothing is\n"
    "filed unless every FILE can be read; a file that then cannot be filed\n"
    "(a full disk, say) stops the command, and the files before it stay filed.\n"
    "A folder among the FILEs (FOLDER itself, by any name or link, or any\n"
    "other folder file) is never filed: it is named, the others are filed.\n"
    "\n"
    "  --to TEXT          the To field\n"
    "  --from TEXT        the From field\n"
    "  --subject TEXT     the Subject field\n"
    "  --date M/D/Y       the date: month, day and year; the year as 1993, or as\n"
    "                     two digits within 80 years before and 19 after this\n"
    "                     year (93 is 1993, 27 is 2027)\n"
    "  --external         store a reference to the file's volume and directory\n"
    "                     instead of a copy (the volume needs a label: profile\n"
    "                     section Labels, or the label of the mounted disk)\n"
    "  --delete-source    delete each file once it is safely filed (deleted, not\n"
    "                     sent to the Trash as Kavrel's Delete Add File does)\n"
    "\n"
    "Exit status: 0 when every FILE was filed; 1 when something was refused or\n"
    "failed; 2 when the command line is wrong (nothing is filed then);\n"
    "3 when every FILE was filed, but a source file was kept that\n"
    "--delete-source could not delete.\n";

// Kept apart from 1 because every file is in the folder by then: running the same command again
// would file them a second time.
constexpr int kExitSourceKept = 3;

// A real calendar date from 1900 to 2155 (what a year byte can carry), written
// M/D/Y with the year as 93 or 1993 (two digits read as the details dialog
// reads them: within 80 years before and 19 after this year); false for
// anything else.
bool ParseStrictDate(const std::string& text, short* month, short* day, short* year) {
  int parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4) {
      parts[i] = parts[i] * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;
    if (i < 2 && (pos >= text.size() || text[pos++] != '/')) return false;
  }
  if (pos != text.size()) return false;
  const int y = (parts[2] < 100 ? WindowedYear(parts[2], ThisYear(std::time(nullptr))) : parts[2]) - 1900;
  if (y < 0) return false;
  if (!IsCalendarDate(parts[0], parts[1], y)) return false;
  *month = static_cast<short>(parts[0]);
  *day = static_cast<short>(parts[1]);
  *year = static_cast<short>(y);
  return true;
}

// Converts to ANSI before cutting, so the limit counts the bytes that are stored. snprintf keeps
// at most room - 1 of them and ends the field with a null. The text goes in as an argument, so a
// percent sign in it is plain text.
void SetField(char* field, size_t room, const std::string& utf8) {
  std::snprintf(field, room, "%s", kvr::text::Utf8ToAnsi(utf8).c_str());
}
}  // namespace

int CommandAdd(int argc, char** argv) {
  const Args args =
      ParseArgs(argc, argv, {"--to", "--from", "--subject", "--date"}, {"--external", "--delete-source"});
  if (const auto stop = Screen(args, kHelp, 2, SIZE_MAX, "?kvr add takes a folder and at least one file (kvr add --help)")) return *stop;

  short month = 0, day = 0, year = 0;
  const std::string* date = Option(args, "--date");
  if (date && !ParseStrictDate(*date, &month, &day, &year)) { FailHost("?Bad date - " + *date + " (M/D/Y)"); return kExitUsage; }
  for (const char* field : {"--to", "--from", "--subject"}) {
    const std::string* text = Option(args, field);
    if (text && !kvr::text::AnsiCarries(*text)) return FailHost("?Text cannot be stored in a folder - " + *text);
  }
  // Every file is named in a form that fits and can be read before the first
  // is filed, so a mistyped name changes nothing.
  std::vector<AddRequest> sources;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    // A dropped file's form: the whole path (a long one as directory and name).
    AddRequest source;
    char name[kSourcePathRoom];
    if (!TakeSourceArgument(args.positional[i], source, name)) return 1;
    kvr::dos::OpenError why = kvr::dos::OpenError::None;
    FILE* probe = kvr::dos::OpenStream(name, "rb", &why);
    if (probe == nullptr) {
      return FailHost((why == kvr::dos::OpenError::NotRegular  ? "?Not a regular file - "
                       : why == kvr::dos::OpenError::Ambiguous ? "?Name is ambiguous - "
                                                               : "?Open failed for - ") +
                      kvr::dos::ShownName(name));
    }
    std::fclose(probe);
    sources.push_back(source);
  }

  if (!OpenFolderForCommand(args.positional[0], Access::Write)) return 1;
  // A folder among the files (the target itself, by whatever name or link,
  // as `kvr add F.KVR *` in its directory gives it) is named and left out;
  // the others are filed, and the command fails.
  bool folderRefused = false;
  for (auto source = sources.begin(); source != sources.end();) {
    char name[kSourcePathRoom];
    BuildSourcePath(*source, name);
    FILE* probe = kvr::dos::OpenStream(name, "rb");
    const bool folder = probe != nullptr && IsAFolderFile(fileno(probe));
    if (probe != nullptr) std::fclose(probe);
    if (!folder) {
      ++source;
      continue;
    }
    char message[kSourcePathRoom + 64];
    std::snprintf(message, sizeof message, kFolderSourceMessage, name);
    Fail(message);
    folderRefused = true;
    source = sources.erase(source);
  }
  // A script must not depend on what a dialog last left in the settings.
  g_settingsWord &= static_cast<WORD>(~(kExternalVolume | kDeleteAddedFile));
  if (Flag(args, "--external")) g_settingsWord |= kExternalVolume;
  if (Flag(args, "--delete-source")) g_settingsWord |= kDeleteAddedFile;

  // The fields of every file first, then one run of filing, whose flushes to
  // disk are shared by all the files.
  std::vector<AddRequest> requests;
  requests.reserve(sources.size());
  for (const AddRequest& source : sources) {
    AddRequest& request = requests.emplace_back(source);
    char name[kSourcePathRoom];
    BuildSourcePath(request, name);
    const auto* to = Option(args, "--to");
    const auto* from = Option(args, "--from");
    const auto* subject = Option(args, "--subject");
    if (to && from && subject) {
      // Nothing to pre-fill but the date: spare reading the whole document.
      TakeFileDate(name, request);
    } else {
      PrefillAddRequest(name, request);
    }
    if (to) SetField(request.to, sizeof request.to, *to);
    if (from) SetField(request.from, sizeof request.from, *from);
    if (subject) SetField(request.subject, sizeof request.subject, *subject);
    if (date) {
      request.month = month;
      request.day = day;
      request.year = year;
    }
  }
  std::vector<unsigned short> filed;
  const int added = AddDocuments(requests.data(), static_cast<int>(requests.size()), nullptr,
                                 [&filed](const AddRequest& request, WORD id) {
                                   char name[kSourcePathRoom];
                                   BuildSourcePath(request, name);
                                   PrintHostLine("Filed " + kvr::dos::ShownName(name) + " as document " +
                                                 std::to_string(id));
                                   filed.push_back(id);
                                 });
  // The filed documents are sound on disk by now; their texts are made so
  // that the first search finds them ready.
  kvr::retrieve::KeepDocumentTexts(filed, {});
  CloseFolder();
  if (added == kAddFailed || folderRefused) return 1;
  return added == kAddSourceKept ? kExitSourceKept : 0;
}

}  // namespace kvr::cli
