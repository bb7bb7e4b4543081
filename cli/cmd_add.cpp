#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>

#include "cli/cli_common.h"
#include "intake/add_prefill.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/text_codec.h"
#include "common/settings.h"
#include "store/add_document.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr add FOLDER FILE... [options]\n"
    "\n"
    "Files each FILE into FOLDER under the next Document ID, in the order given.\n"
    "To, From and Subject are taken from the document as Kavrel's Add dialog\n"
    "takes them (a Word document's summary, or the To:, From: and Subject: lines\n"
    "of a mail or text file) and the date from the file's time stamp; the\n"
    "options below replace them. To and From keep at most 19 characters, the\n"
    "Subject 39. A copy of each file is stored and the file is kept, whatever\n"
    "Kavrel's settings say, unless an option below asks otherwise. Nothing is\n"
    "filed unless every FILE can be read; a file that then cannot be filed\n"
    "(a full disk, say) stops the command, and the files before it stay filed.\n"
    "\n"
    "  --to TEXT          the To field\n"
    "  --from TEXT        the From field\n"
    "  --subject TEXT     the Subject field\n"
    "  --date M/D/Y       the date: month, day and year; the year as 93 or 1993\n"
    "  --external         store a reference to the file's volume and directory\n"
    "                     instead of a copy (the volume needs a label: profile\n"
    "                     section Labels, or the label of the mounted disk)\n"
    "  --delete-source    delete each file once it is safely filed\n";

void SetField(char* field, size_t room, const std::string& utf8) {
  // The details dialog reads back one character less than the field holds.
  std::snprintf(field, room - 1, "%s", kvr::text::Utf8ToAnsi(utf8).c_str());
}
}  // namespace

int CommandAdd(int argc, char** argv) {
  const Args args =
      ParseArgs(argc, argv, {"--to", "--from", "--subject", "--date"}, {"--external", "--delete-source"});
  if (const auto stop = Screen(args, kHelp, 2, SIZE_MAX, "?kvr add takes a folder and at least one file (kvr add --help)")) return *stop;

  short month = 0, day = 0, year = 0;
  const std::string* date = Option(args, "--date");
  if (date) {
    ParseDetailDate(date->c_str(), &month, &day, &year);
    if (year >= 1900) year = static_cast<short>(year - 1900);
  }
  // Every file is named in a form that fits and can be read before the first
  // is filed, so a mistyped name changes nothing.
  std::vector<std::string> names;
  for (size_t i = 1; i < args.positional.size(); ++i) {
    // A dropped file's form: the full path as the file name, no directory. A
    // relative host path is made whole first, so that an external reference
    // names the file's real directory.
    std::string path = args.positional[i];
    if (!kvr::dos::HasDriveLetter(path.c_str()) && path[0] != '/') path = std::filesystem::current_path().string() + "/" + path;
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(path, kSourcePathRoom);
    if (taken.refusal != kvr::dos::Refusal::None) return FailHost(taken.message);
    FILE* probe = kvr::dos::OpenStream(taken.dos.c_str(), "rb");
    if (probe == nullptr) return Fail("?Open failed for - " + taken.dos);
    std::fclose(probe);
    names.push_back(taken.dos);
  }

  if (!OpenFolderForCommand(args.positional[0])) return 1;
  // A script must not depend on what a dialog last left in the settings.
  g_settingsWord &= static_cast<WORD>(~(kExternalVolume | kDeleteAddedFile));
  if (Flag(args, "--external")) g_settingsWord |= kExternalVolume;
  if (Flag(args, "--delete-source")) g_settingsWord |= kDeleteAddedFile;

  for (const std::string& name : names) {
    AddRequest& request = g_addRequest;
    request = AddRequest{};
    std::snprintf(request.fileName, sizeof request.fileName, "%s", name.c_str());
    const auto* to = Option(args, "--to");
    const auto* from = Option(args, "--from");
    const auto* subject = Option(args, "--subject");
    if (to && from && subject) {
      // Nothing to pre-fill but the date: spare reading the whole document.
      TakeFileDate(request.fileName, request);
    } else {
      PrefillAddRequest(request.fileName, request);
      request.to[19] = request.from[19] = request.subject[39] = '\0';
    }
    if (to) SetField(request.to, sizeof request.to, *to);
    if (from) SetField(request.from, sizeof request.from, *from);
    if (subject) SetField(request.subject, sizeof request.subject, *subject);
    if (date) {
      request.month = month;
      request.day = day;
      request.year = year;
    }
    if (AddDocument() != 0) {
      CloseFolder();
      return 1;
    }
    unsigned id = 0;
    if (const auto* last = static_cast<const DocumentRecord*>(GlobalLock(g_documentList.last))) {
      id = last->documentId;
      GlobalUnlock(g_documentList.last);
    }
    PrintLine("Filed " + std::string(request.fileName) + " as document " + std::to_string(id));
  }
  CloseFolder();
  return 0;
}

}  // namespace kvr::cli
