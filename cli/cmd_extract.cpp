#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "common/settings.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "retrieve/extract_file.h"
#include "retrieve/volume_check.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::cli {

namespace {
const char kHelp[] =
    "Usage: kvr extract FOLDER ID [TARGET] [--drive X] [--launch]\n"
    "\n"
    "Writes the document with that Document ID to TARGET, a new file (default:\n"
    "its stored name in the current directory), byte for byte as it was filed.\n"
    "An existing file is never overwritten.\n"
    "\n"
    "  --drive X  a document on an external volume is copied from its directory\n"
    "             on drive X, which must hold the volume its reference names\n"
    "             (default: the drive that holds it; kvr drives lists them)\n"
    "  --launch   then open the file in the application the profile's\n"
    "             [Extensions] section or the desktop names for its extension\n"
    "\n"
    "Exit status 0 only when the file was written whole.\n";

constexpr size_t kPathRoom = 1024;

// Copies one document; the file descriptor is taken over.
bool CopyDocument(const DocumentRecord& record, int fd, const char* target, char drive) {
  // A stored copy needs no drive, so --drive has no effect on such a document.
  if (!(record.flags & kvr::format::kExternalFlag)) {
    return CopyStoredDocument(g_folder.stream, record, fd, target);
  }
  char reference[kReferenceRoom];
  ReadReferenceForExtract(g_folder.stream, record, reference, sizeof reference);
  char displayName[kDisplayNameRoom];
  // The file on the volume is looked for under the display form of the stored name, in the
  // directory that the reference gives.
  BuildDisplayName(record.storedName, displayName);
  char externalPath[kReferenceRoom + kDisplayNameRoom + 2];
  BuildExternalPath(drive, reference, displayName, externalPath, sizeof externalPath);
  return CopyExternalFile(externalPath, fd, target);
}
}  // namespace

int CommandExtract(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, {"--drive"}, {"--launch"});
  if (const auto stop = Screen(args, kHelp, 2, 3,
                               "?kvr extract takes a folder, a Document ID and a target (kvr extract --help)")) {
    return *stop;
  }
  char drive = 0;
  if (const std::string* d = Option(args, "--drive")) {
    // "a", "A" and "A:" all name drive A.
    if (d->empty() || d->size() > 2 || (d->size() == 2 && (*d)[1] != ':') || !kvr::dos::IsDriveLetter((*d)[0])) {
      return UsageError("Drive letters must be A - Z");
    }
    drive = (*d)[0];
  }
  const std::string& id = args.positional[1];
  if (!OpenFolderForCommand(args.positional[0])) return 1;
  const HGLOBAL handle = FindDocumentById(id);
  DocumentRecord record{};
  const auto* locked = handle != 0 ? static_cast<const DocumentRecord*>(GlobalLock(handle)) : nullptr;
  if (locked != nullptr) {
    record = *locked;
    GlobalUnlock(handle);
  }
  const auto stop = [](const std::string& message) {
    CloseFolder();
    return Fail(message);
  };
  if (locked == nullptr) return stop("?No document " + id + " in " + args.positional[0]);
  if (record.flags & kvr::format::kDeletedFlag) return stop("Document deleted, text not available");
  if (record.flags & kvr::format::kExternalFlag) {
    char reference[kReferenceRoom];
    ReadReferenceForExtract(g_folder.stream, record, reference, sizeof reference);
    std::string wrongVolume;
    if (drive == 0) {
      drive = DriveHoldingVolume(reference);
      if (drive == 0) {
        return stop("?Document " + id + " is on the External Volume " + reference +
                    ": no drive holds it (kvr drives lists them); mount it, or give --drive X");
      }
    } else if (!VolumeInDrive(reference, drive, &wrongVolume)) {
      return stop(wrongVolume);
    }
    // A disk of the same label may hold another file of the same name.
    if (!DriveHoldsFiledFile(record, reference, drive, &wrongVolume)) return stop(wrongVolume);
  }

  char target[kPathRoom];
  if (args.positional.size() == 3) {
    // A name that ends in a separator names a directory; the DOS form would
    // lose the separator and make a file of that name.
    const std::string& named = args.positional[2];
    if (!named.empty() && (named.back() == '/' || named.back() == '\\')) {
      CloseFolder();
      return FailHost("?Open Failed for file - " + named);
    }
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(args.positional[2], sizeof target);
    if (taken.refusal != kvr::dos::Refusal::None) {
      CloseFolder();
      return FailHost(taken.message);
    }
    std::snprintf(target, sizeof target, "%s", taken.dos.c_str());
  } else {
    char directory[kPathRoom];
    char displayName[kDisplayNameRoom];
    BuildDisplayName(record.storedName, displayName);
    if (!DisplayNameUsable(displayName)) return stop("?Stored name cannot be used - ID " + std::to_string(record.documentId));
    if (!kvr::dos::GetCurrentDirectory(directory, sizeof directory) ||
        !ProposeTargetName(directory, displayName, target, sizeof target)) {
      return stop("?Current directory cannot be used");
    }
  }
  const int fd = CreateTargetFile(target);
  if (fd < 0) {
    CloseFolder();
    return 1;
  }
  const bool copied = CopyDocument(record, fd, target, drive);
  CloseFolder();
  if (!copied) return 1;
  if (Flag(args, "--launch")) LaunchApplication(target);
  return 0;
}

}  // namespace kvr::cli
