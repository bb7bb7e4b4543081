#include "shell/extract.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "documents/document_kinds.h"
#include "platform/desktop.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/user.h"
#include "resources/kvr.h"
#include "retrieve/extract_file.h"
#include "retrieve/selection_list.h"
#include "retrieve/volume_check.h"
#include "shell/kvr_shell.h"
#include "store/document_list.h"
#include "store/folder.h"

char g_extractTarget[kTargetNameRoom] = {};

namespace {

// The EXTRACT dialog's working copy of the settings word.
WORD g_extractOptions = 0;
// False when the document's display name names no file of its own: the
// dialog then proposes only the directory and waits for a name.
bool g_proposalUsable = true;
// The MIME type of the document's content, when a reader recognised it: the
// desktop is asked for its application, whatever the target's name says.
const char* g_contentType = nullptr;

void SaveOptionsIfChanged() {
  if (g_extractOptions == g_settingsWord) return;
  g_settingsWord = g_extractOptions;
  SaveSettingsWord();
}

void FillDetails(HWND dialog, const DocumentRecord& record) {
  char text[kReferenceRoom];
  std::snprintf(text, sizeof text, "%i", record.documentId);
  SetDlgItemText(dialog, IDC_EX_DOCID, text);
  char displayName[kDisplayNameRoom];
  BuildDisplayName(record.storedName, displayName);
  SetDlgItemText(dialog, IDC_EX_NAME, displayName);
  std::snprintf(text, sizeof text, "%li", static_cast<long>(record.size));
  SetDlgItemText(dialog, IDC_EX_SIZE, text);
  FormatDocumentDate(record.month, record.day, record.year, false, text, sizeof text);
  SetDlgItemText(dialog, IDC_EX_DATE, text);
  SetDlgItemText(dialog, IDC_EX_TO, record.to);
  SetDlgItemText(dialog, IDC_EX_FROM, record.from);
  SetDlgItemText(dialog, IDC_EX_SUBJECT, record.subject);
  g_proposalUsable = DisplayNameUsable(displayName);
  const kvr::documents::DocumentKind kind = StoredDocumentKind(g_folder.stream, record);
  g_contentType = kvr::documents::KindMimeType(kind);
  // Under the extension of what the document is, and a name no file has yet,
  // so that OK goes through. A proposal longer than a target name may be is
  // shown whole; OK refuses it.
  const std::string proposed = NameForContent(displayName, kind);
  ProposeFreeTargetName(g_dirList.currentDirectory, g_proposalUsable ? proposed.c_str() : "", text, sizeof text);
  SetDlgItemText(dialog, IDC_EX_TARGET, text);
  if (!g_proposalUsable) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?Stored name cannot be used - ID %i", record.documentId);
    MessageBox(GetFocus(), g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
  }
}

// OK: the target name as typed. False (the dialog stays) when it is too long
// to be a target name, rather than cutting it into the name of another file.
bool ConfirmTarget(HWND dialog) {
  char typed[kTargetNameRoom + 1] = {};
  GetDlgItemText(dialog, IDC_EX_TARGET, typed, sizeof typed);
  if (std::strlen(typed) > kTargetNameRoom - 1) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?File name too long - %s", typed);
    MessageBox(GetFocus(), g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
    FocusAndSelectAll(dialog, IDC_EX_TARGET);
    return false;
  }
  std::memcpy(g_extractTarget, typed, sizeof g_extractTarget);
  SaveOptionsIfChanged();
  EndDialog(dialog, 1);
  return true;
}

// Opening: the document, its details and the proposed target name. False
// when the dialog ended here (a deleted document).
bool OpenExtractDialog(HWND dialog, int mode) {
  SetWindowText(dialog, "Extract Document");
  g_extractOptions = g_settingsWord;
  g_proposalUsable = true;
  g_contentType = nullptr;
  CheckDlgButton(dialog, IDC_EX_LAUNCH, (g_extractOptions & kLaunchApplication) ? 1 : 0);
  if (mode != kExtractFromSearch) {
    bool lockFailed = false;
    g_currentHandle = RecordAtSelectedIndex(&lockFailed);
    if (lockFailed) {
      CrashReport("Extract", 1);
      return true;
    }
  }
  if (g_currentHandle == 0) return true;
  const auto* record = static_cast<const DocumentRecord*>(GlobalLock(g_currentHandle));
  if (record == nullptr) {
    CrashReport("Extract", 2);
    return true;
  }
  const bool deleted = record->flags & kvr::format::kDeletedFlag;
  if (!deleted) FillDetails(dialog, *record);
  GlobalUnlock(g_currentHandle);
  if (deleted) {
    MessageBox(GetFocus(), "Document deleted, text not available", nullptr, MB_OK | MB_ICONEXCLAMATION);
    EndDialog(dialog, 0);
    return false;
  }
  return true;
}

// Mount Volume until the drive typed holds the volume the reference names,
// with the document's own file on it (a disk of the same label may hold
// another of the same name): the drive letter, or -1 when the user cancels.
int AskForVolume(const DocumentRecord& record, const char* reference) {
  for (;;) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "%s", reference);
    const int drive = RunDialog(g_shell.mainWindow, "MV", MOUNTVOLUME);
    if (drive < 0 || drive > 0xFF || !kvr::dos::IsDriveLetter(static_cast<char>(drive))) return -1;
    std::string wrongVolume;
    if (VolumeInDrive(reference, static_cast<char>(drive), &wrongVolume) &&
        DriveHoldsFiledFile(record, reference, static_cast<char>(drive), &wrongVolume)) {
      return drive;
    }
    MessageBox(GetFocus(), wrongVolume.c_str(), nullptr, MB_OK | MB_ICONQUESTION);
  }
}

// The external document: the volume is mounted by the user, its file copied.
bool CopyExternalDocument(const DocumentRecord& record, int fd, const char* target) {
  ReadReferenceForExtract(g_folder.stream, record, g_messageBuffer, kMessageBufferSize);
  char reference[kReferenceRoom];
  std::memcpy(reference, g_messageBuffer, sizeof reference);
  const int drive = AskForVolume(record, reference);
  if (drive < 0) {
    DiscardTarget(fd, target);
    std::fseek(g_folder.stream, 0, SEEK_END);
    return false;
  }
  char displayName[kDisplayNameRoom];
  BuildDisplayName(record.storedName, displayName);
  char externalPath[kReferenceRoom + kDisplayNameRoom + 2];
  BuildExternalPath(static_cast<char>(drive), reference, displayName, externalPath, sizeof externalPath);
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  const bool copied = CopyExternalFile(externalPath, fd, target);
  SetCursor(previous);
  std::fseek(g_folder.stream, 0, SEEK_END);
  return copied;
}

// The application for the extracted file: the profile's entry for its
// extension; where that is the desktop's opener, the desktop itself is asked,
// for the content's type, and the user hears when it has no application.
void LaunchExtracted(const char* target) {
  char command[kMessageBufferSize];
  if (!BuildLaunchCommand(target, command, sizeof command)) return;
  if (std::strncmp(command, "xdg-open ", 9) != 0) {
    WinExec(command, SW_SHOWNORMAL);
    return;
  }
  const std::string host = kvr::dos::ToHost(target);
  if (!host.empty() && kvr::desktop::OpenWithDesktop(host, g_contentType) == kvr::desktop::Opened::Started) return;
  std::snprintf(g_messageBuffer, kMessageBufferSize, "?No application opens %s", target);
  MessageBox(GetFocus(), g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
}

}  // namespace

BOOL EXDLG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const int mode = static_cast<int>(lParam);
      if (!OpenExtractDialog(dialog, mode)) return TRUE;
      if (mode == kExtractQuick && g_currentHandle != 0 && g_proposalUsable && ConfirmTarget(dialog)) return TRUE;
      FocusAndSelectAll(dialog, IDC_EX_TARGET);
      return FALSE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case IDC_EX_LAUNCH:
          g_extractOptions ^= kLaunchApplication;
          CheckDlgButton(dialog, IDC_EX_LAUNCH, (g_extractOptions & kLaunchApplication) ? 1 : 0);
          FocusAndSelectAll(dialog, IDC_EX_TARGET);
          return TRUE;
        case IDC_EX_DELNOTMOD:
          FocusAndSelectAll(dialog, IDC_EX_TARGET);
          return TRUE;
        case IDD_OK:
          // No document (an empty folder): nothing to extract, the dialog stays.
          if (g_currentHandle != 0) ConfirmTarget(dialog);
          return TRUE;
        case IDD_CANCEL:
        case IDCANCEL:
          SaveOptionsIfChanged();
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

BOOL MOUNTVOLUME(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowText(dialog, "Mount Volume");
      SetDlgItemText(dialog, IDC_MV_REFERENCE, g_messageBuffer);
      SetDlgItemText(dialog, IDC_MV_DRIVE, "A");
      FocusAndSelectAll(dialog, IDC_MV_DRIVE);
      return FALSE;
    case WM_COMMAND:
      switch (wParam) {
        case IDD_OK: {
          char typed[8] = {};
          GetDlgItemText(dialog, IDC_MV_DRIVE, typed, sizeof typed);
          const char letter = typed[0];
          if (kvr::dos::IsDriveLetter(letter)) {
            EndDialog(dialog, letter);
          } else {
            MessageBox(GetFocus(), "Drive letters must be A - Z", nullptr, MB_OK | MB_ICONEXCLAMATION);
            FocusAndSelectAll(dialog, IDC_MV_DRIVE);
          }
          return TRUE;
        }
        case IDD_CANCEL:
        case IDCANCEL:
          EndDialog(dialog, -1);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void Extract(int mode) {
  if (!g_folder.open) {
    MessageBox(g_shell.mainWindow, "?No folder open.", nullptr, MB_OK | MB_ICONQUESTION);
    return;
  }
  int fd = -1;
  while (fd < 0) {
    if (RunDialog(g_shell.mainWindow, "EXTRACT", EXDLG, mode) != 1) return;
    fd = CreateTargetFile(g_extractTarget);
    // The same document again, its target proposed afresh.
    mode = kExtractFromSearch;
  }
  const HGLOBAL handle = g_currentHandle;
  const auto* record = static_cast<const DocumentRecord*>(GlobalLock(handle));
  if (record == nullptr) {
    CrashReport("Extract", 3);
    DiscardTarget(fd, g_extractTarget);
    return;
  }
  bool copied = false;
  if (record->flags & kvr::format::kExternalFlag) {
    copied = CopyExternalDocument(*record, fd, g_extractTarget);
  } else {
    const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
    copied = CopyStoredDocument(g_folder.stream, *record, fd, g_extractTarget);
    SetCursor(previous);
  }
  GlobalUnlock(handle);
  if (copied && (g_settingsWord & kLaunchApplication)) LaunchExtracted(g_extractTarget);
}
