#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>

#include "cli/add_files.h"
#include "cli/cli_common.h"
#include "intake/add_source.h"
#include "platform/dos.h"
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
    "subject, a MIME mail's decoded headers; see kvr fields; a scan, an image\n"
    "or a PDF of page images, gives none) and the date from the file's time\n"
    "stamp; the options below replace them. A document's text is read now (a\n"
    "scan's by OCR), so the first search finds it. To and From keep at\n"
    "most 20 characters, the Subject 40. A copy of each file is stored and the\n"    "file is kept, whatever Kavrel's settings say, unless an option below asks\n"
    "otherwise. Nothing is\n"
    "filed unless every FILE can be read; a file that then cannot be filed\n"
    "(a full disk, say) stops the command, and the files before it stay filed.\n"
    "A folder among the FILEs (FOLDER itself, by any name or link, or any\n"
    "other folder file) is never filed: it is named, the others are filed.\n"
    "\n"
    KVR_FIELD_OPTIONS_HELP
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

constexpr int kExitSourceKept = 3;

}  // namespace

int CommandAdd(int argc, char** argv) {
  const Args args =
      ParseArgs(argc, argv, {"--to", "--from", "--subject", "--date"}, {"--external", "--delete-source"});
  if (const auto stop = Screen(args, kHelp, 2, SIZE_MAX, "?kvr add takes a folder and at least one file (kvr add --help)")) return *stop;

  FieldOptions fields;
  if (const auto stop = TakeFieldOptions(args, &fields)) return *stop;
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

  const int added = FileSources(sources, fields);
  CloseFolder();
  if (added == kAddFailed || folderRefused) return 1;
  return added == kAddSourceKept ? kExitSourceKept : 0;
}

}  // namespace kvr::cli
