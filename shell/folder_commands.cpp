// New Folder, Open Folder, Close Folder, Settings and Delete, with the dialogs
// they run and the directory-list helpers the file dialogs share.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "resources/kvr.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "store/delete_document.h"
#include "store/dir_helpers.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store/folder_io.h"

ShellDialogs g_dialogs;

namespace {

bool IsCancel(WPARAM id) { return id == IDD_CANCEL || id == IDCANCEL; }

WORD Notification(LPARAM lParam) { return HIWORD(static_cast<DWORD>(lParam)); }

// The list window starts again at the first document and the first column.
void ResetListWindow(HWND window) {
  g_shell.verticalPosition = 0;
  g_shell.horizontalOffset = 0;
  SetScrollPos(window, SB_VERT, 0, TRUE);
  SetScrollPos(window, SB_HORZ, 0, TRUE);
  InvalidateRect(window, nullptr, TRUE);
  g_shell.selectedIndex = 0;
}

// The window as it is with no folder open: grey, no scroll bars, nothing selected.
void ShowNoFolder(HWND window) {
  SetScrollRange(window, SB_VERT, 0, 0, TRUE);
  SetScrollRange(window, SB_HORZ, 0, 0, TRUE);
  InvalidateRect(window, nullptr, TRUE);
  g_shell.selectedIndex = -1;
}

// The folder's whole name: a name with its own drive or root as it is, any
// other joined to the directory it was opened or created in with one
// backslash ('/' in a name given from the host read as one too). The name as
// it is when the whole one would not fit where start-up reads it back.
std::string WholeFolderName(const char* directory, const char* name) {
  if (NamesItsOwnDirectory(name) || directory[0] == '\0') return name;
  std::string whole = directory;
  if (whole.back() != '\\' && whole.back() != '/') whole += '\\';
  for (const char* p = name; *p != '\0'; ++p) whole += *p == '/' && directory[0] != '/' ? '\\' : *p;
  return whole.size() < static_cast<size_t>(kProfilePathRoom) ? whole : std::string(name);
}

}  // namespace

bool NamesItsOwnDirectory(const char* name) {
  return name[0] == '\\' || name[0] == '/' || kvr::dos::HasDriveLetter(name);
}

int RunDialog(HWND owner, LPCSTR templateName, DLGPROC proc, LPARAM param) {
  const DLGPROC instance = MakeProcInstance(proc, g_shell.instance);
  const int result = DialogBoxParam(g_shell.instance, templateName, owner, instance, param);
  FreeProcInstance(instance);
  return result;
}

std::string WholeNameFromHere(const char* name) {
  char here[kNameRoom];
  if (!kvr::dos::GetCurrentDirectory(here, sizeof here)) here[0] = '\0';
  return WholeFolderName(here, name);
}

void RememberFolderFromHere(const char* name) {
  WriteProfileString(kProfileSection, kKeyDefaultFolder, WholeNameFromHere(name).c_str());
}

bool TakeFolderName(const char* named, char* out, size_t room) {
  const int written = std::snprintf(out, room, "%s", named);
  if (written < 0 || static_cast<size_t>(written) >= room) return false;
  // A folder file someone named without an extension still opens as it is.
  struct stat info {};
  const std::string host = kvr::dos::ToHost(named);
  if (!host.empty() && stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  return AddDefaultExtension(out, room, g_dirList.folderExtension);
}

void FocusAndSelectAll(HWND dialog, int id) {
  SetFocus(GetDlgItem(dialog, id));
  SendDlgItemMessage(dialog, id, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

bool TakeWildcardName(HWND dialog, const char* name, bool anyName) {
  if (std::strpbrk(name, "*?") == nullptr) return false;
  char directory[kNameRoom];
  char spec[kSpecRoom];
  if (!SplitPathSpec(name, directory, sizeof directory, spec, sizeof spec)) {
    std::snprintf(g_messageBuffer, kMessageBufferSize, "?File pattern too long - %s", name);
    MessageBox(dialog, g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
    return true;
  }
  std::memcpy(g_dirList.currentDirectory, directory, sizeof directory);
  std::memcpy(g_dirList.fileSpec, spec, sizeof spec);
  TakeSpecExtension(g_dirList.fileSpec, g_dirList.defaultExtension, sizeof g_dirList.defaultExtension);
  ListDirectory(dialog, anyName);
  FocusAndSelectAll(dialog, IDC_OPEN_NAME);
  return true;
}

bool TakeDirectoryName(HWND dialog, const char* name, bool anyName) {
  if (name[0] == '\0') return false;
  const std::string host = kvr::dos::ToHost(name);
  struct stat info {};
  if (host.empty() || stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Whole, as the directory line shows it: the current directory stays this
  // directory when the listing moves the process elsewhere (Extract proposes
  // its targets there).
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(host, error);
  const std::string whole = error ? std::string() : kvr::dos::FromHost(real.string());
  std::string pattern = whole.empty() ? std::string(name) : whole;
  const char last = pattern.back();
  if (last != '\\' && last != '/' && last != ':') pattern += name[0] == '/' ? '/' : '\\';
  pattern += g_dirList.fileSpec;
  return TakeWildcardName(dialog, pattern.c_str(), anyName);
}

void TakeListSelection(HWND dialog) {
  char selected[kNameRoom + kSpecRoom];
  if (DlgDirSelectEx(dialog, selected, kNameRoom, IDC_OPEN_LIST)) {
    std::strncat(selected, g_dirList.fileSpec, sizeof selected - std::strlen(selected) - 1);
  }
  // Nothing selected (a Ctrl+click took the selection away): the name box
  // keeps what it holds.
  if (selected[0] == '\0') return;
  SetDlgItemText(dialog, IDC_OPEN_NAME, selected);
  FocusAndSelectAll(dialog, IDC_OPEN_NAME);
}

void ListDirectory(HWND dialog, bool anyName) {
  const UINT types = DDL_DIRECTORY | DDL_DRIVES | (anyName ? DDL_ANYNAME : 0);
  char path[kNameRoom + kSpecRoom + 1];
  const size_t n = std::strlen(g_dirList.currentDirectory);
  const char last = n > 0 ? g_dirList.currentDirectory[n - 1] : '\\';
  const bool slash = last != '\\' && last != '/';
  std::snprintf(path, sizeof path, "%s%s%s", g_dirList.currentDirectory, slash ? "\\" : "", g_dirList.fileSpec);
  // A directory that cannot be listed (gone, unreadable) gives way to the
  // current one, and that to the root of its drive, so that the directory
  // line always names a real directory.
  bool listed = DlgDirList(dialog, path, IDC_OPEN_LIST, IDC_OPEN_DIRLINE, types) != 0;
  for (const char* fallback : {"", "\\"}) {
    if (listed) break;
    std::snprintf(path, sizeof path, "%s%s", fallback, g_dirList.fileSpec);
    listed = DlgDirList(dialog, path, IDC_OPEN_LIST, IDC_OPEN_DIRLINE, types) != 0;
  }
  SetDlgItemText(dialog, IDC_OPEN_NAME, g_dirList.fileSpec);
}

// ---------------------------------------------------------------------------
// New Folder

BOOL NEW(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowText(dialog, "New Folder");
      SetFocus(GetDlgItem(dialog, IDC_NEW_NAME));
      return FALSE;
    case WM_COMMAND:
      if (IsCancel(wParam)) {
        g_dialogs.confirmed = 0;
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (wParam == IDD_OK || wParam == IDOK) {
        if (g_folder.open) {
          CloseFolder();
          SetMainCaption(g_shell.mainWindow, false);
        }
        char name[256];
        GetDlgItemText(dialog, IDC_NEW_NAME, name, sizeof name);
        g_dialogs.confirmed = CreateFolderFile(name) ? 1 : 0;
        if (g_dialogs.confirmed) {
          SetMainCaption(g_shell.mainWindow, true);
          RememberFolderFromHere(g_folder.folderName);
        }
        EndDialog(dialog, g_dialogs.confirmed);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void NewFolderCommand(HWND window) {
  g_dialogs.confirmed = 0;
  RunDialog(window, "NEWBOX", NEW);
  if (!g_dialogs.confirmed) {
    // A failed create has closed the folder that was open.
    if (!g_folder.open) ShowNoFolder(window);
    return;
  }
  SetMainCaption(window, true);
  // A new folder is empty: a selection or position left from the old one
  // would point at nothing.
  ResetListWindow(window);
}

// ---------------------------------------------------------------------------
// Open Folder

namespace {

void RestoreSpecAndExtension() {
  std::memcpy(g_dirList.fileSpec, g_dialogs.savedSpec, sizeof g_dirList.fileSpec);
  std::memcpy(g_dirList.defaultExtension, g_dialogs.savedExtension, sizeof g_dirList.defaultExtension);
}

void AcceptOpen(HWND dialog) {
  GetDlgItemText(dialog, IDC_OPEN_NAME, g_folder.folderName, kNameRoom);
  GetDlgItemText(dialog, IDC_OPEN_DIRLINE, g_folder.directory, kNameRoom);
  const char* name = g_folder.folderName;
  if (TakeWildcardName(dialog, name) || TakeDirectoryName(dialog, name)) return;
  if (name[0] == '\0') {
    MessageBox(dialog, "No filename Specified.", nullptr, MB_OK | MB_ICONQUESTION);
    return;
  }
  AddDefaultExtension(g_folder.folderName, kNameRoom, g_dirList.defaultExtension);
  EndDialog(dialog, 1);
  RestoreSpecAndExtension();
  std::memcpy(g_dirList.currentDirectory, g_folder.directory, sizeof g_folder.directory);
  g_dialogs.confirmed = 1;
}

}  // namespace

BOOL OPEN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowText(dialog, "Open Folder");
      std::memcpy(g_dialogs.savedSpec, g_dirList.fileSpec, sizeof g_dialogs.savedSpec);
      std::memcpy(g_dialogs.savedExtension, g_dirList.defaultExtension, sizeof g_dialogs.savedExtension);
      std::snprintf(g_dirList.defaultExtension, sizeof g_dirList.defaultExtension, ".KVR");
      std::snprintf(g_dirList.fileSpec, sizeof g_dirList.fileSpec, "*.KVR");
      SetDlgItemText(dialog, IDC_OPEN_LABEL, "Open Folder");
      SetDlgItemText(dialog, IDC_OPEN_NAME, g_dirList.fileSpec);
      ListDirectory(dialog);
      // Listed once more from "directory\spec": with no directory yet this
      // shows the root of the current drive.
      char path[kNameRoom + kSpecRoom + 1];
      std::snprintf(path, sizeof path, "%s\\%s", g_dirList.currentDirectory, g_dirList.fileSpec);
      DlgDirList(dialog, path, IDC_OPEN_LIST, IDC_OPEN_DIRLINE, DDL_DIRECTORY | DDL_DRIVES);
      FocusAndSelectAll(dialog, IDC_OPEN_NAME);
      return FALSE;
    }
    case WM_COMMAND:
      if (IsCancel(wParam)) {
        EndDialog(dialog, 0);
        RestoreSpecAndExtension();
        g_dialogs.confirmed = 0;
        return TRUE;
      }
      if (wParam == IDD_OK || wParam == IDOK) {
        AcceptOpen(dialog);
        return TRUE;
      }
      if (wParam == IDC_OPEN_LIST) {
        if (Notification(lParam) == LBN_SELCHANGE) {
          TakeListSelection(dialog);
        } else if (Notification(lParam) == LBN_DBLCLK) {
          AcceptOpen(dialog);
        }
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void OpenFolderCommand(HWND window) {
  g_dialogs.confirmed = 0;
  RunDialog(window, "OPENBOX", OPEN);
  if (!g_dialogs.confirmed) return;
  const HCURSOR previousCursor = SetCursor(LoadCursor(0, IDC_WAIT));
  if (g_folder.open) {
    CloseFolder();
    SetMainCaption(window, false);
  }
  if (!OpenFolder(g_folder.folderName)) {
    ShowNoFolder(window);
    SetCursor(previousCursor);
    return;
  }
  WriteProfileString(kProfileSection, kKeyDefaultFolder,
                     WholeFolderName(g_folder.directory, g_folder.folderName).c_str());
  WriteProfileString(kProfileSection, kKeyDefaultPath, g_folder.directory);
  SetMainCaption(window, true);
  ResetListWindow(window);
  SetCursor(previousCursor);
}

void OpenFolderFromLaterStart(const char* name) {
  const HWND window = g_shell.mainWindow;
  char taken[kNameRoom];
  if (std::snprintf(taken, sizeof taken, "%s", name) >= static_cast<int>(sizeof taken)) {
    kvr::store::ShowMessage("?Folder name too long - %s", name);
    return;
  }
  if (g_folder.open) {
    CloseFolder();
    SetMainCaption(window, false);
  }
  std::memcpy(g_folder.folderName, taken, sizeof taken);
  if (!OpenFolder(g_folder.folderName)) {
    ShowNoFolder(window);
    return;
  }
  RememberFolderFromHere(g_folder.folderName);
  SetMainCaption(window, true);
  ResetListWindow(window);
}

// ---------------------------------------------------------------------------
// Close Folder

void CloseFolderCommand(HWND window) {
  SetMainCaption(window, false);
  if (g_folder.open) CloseFolder();
  ShowNoFolder(window);
}

// ---------------------------------------------------------------------------
// Settings

namespace {

struct BoxBit {
  int id;
  WORD bit;
};
// 2012 mirrors the search's case bit, as its label says.
constexpr BoxBit kMirroredBoxes[] = {
    {IDC_SET_DOCID, 0x0001},       {IDC_SET_FILENAME, 0x0002},    {IDC_SET_SIZE, 0x0004},
    {IDC_SET_DATE, 0x0008},        {IDC_SET_TO, 0x0010},          {IDC_SET_FROM, 0x0020},
    {IDC_SET_SUBJECT, 0x0040},     {IDC_SET_DELETEADDED, 0x0080}, {IDC_SET_LAUNCH, 0x0100},
    {IDC_SET_SRCHINDEX, 0x0200},   {IDC_SET_SRCHTEXT, 0x0400},    {IDC_SET_MATCHCASE, kMatchCase},
};

void CheckBit(HWND dialog, int id, WORD bit) {
  CheckDlgButton(dialog, id, (g_dialogs.settingsCopy & bit) ? 1 : 0);
}

}  // namespace

BOOL SETTINGS(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowText(dialog, "Settings");
      g_dialogs.settingsCopy = g_settingsWord;
      for (const BoxBit& box : kMirroredBoxes) CheckBit(dialog, box.id, box.bit);
      CheckBit(dialog, IDC_SET_DBL_EXTRACT, kDoubleClickExtract);
      CheckBit(dialog, IDC_SET_DBL_VIEW, kDoubleClickView);
      // Nothing in the program acts on "Delete if NOT Modified".
      EnableWindow(GetDlgItem(dialog, IDC_SET_DELNOTMOD), FALSE);
      return TRUE;
    case WM_COMMAND:
      for (const BoxBit& box : kMirroredBoxes) {
        if (wParam == static_cast<WPARAM>(box.id)) {
          g_dialogs.settingsCopy ^= box.bit;
          CheckBit(dialog, box.id, box.bit);
          return TRUE;
        }
      }
      if (wParam == IDC_SET_DBL_EXTRACT || wParam == IDC_SET_DBL_VIEW) {
        const bool view = wParam == IDC_SET_DBL_VIEW;
        g_dialogs.settingsCopy &= static_cast<WORD>(~(view ? kDoubleClickExtract : kDoubleClickView));
        g_dialogs.settingsCopy |= view ? kDoubleClickView : kDoubleClickExtract;
        CheckBit(dialog, IDC_SET_DBL_EXTRACT, kDoubleClickExtract);
        CheckBit(dialog, IDC_SET_DBL_VIEW, kDoubleClickView);
        return TRUE;
      }
      if (wParam == IDD_OK || wParam == IDOK) {
        if (g_dialogs.settingsCopy != g_settingsWord) {
          g_settingsWord = g_dialogs.settingsCopy;
          SaveSettingsWord();
        }
        EndDialog(dialog, 1);
        InvalidateRect(g_shell.mainWindow, nullptr, TRUE);
        return TRUE;
      }
      if (IsCancel(wParam)) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void SettingsCommand(HWND window) { RunDialog(window, "SETTINGS", SETTINGS); }

// ---------------------------------------------------------------------------
// Delete

BOOL DELETE(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      FocusAndSelectAll(dialog, IDC_DELETE_ID);
      return FALSE;
    case WM_COMMAND:
      if (IsCancel(wParam)) {
        EndDialog(dialog, kDeleteNotFound);
        return TRUE;
      }
      if (wParam == IDD_OK) {
        char typed[80];
        GetDlgItemText(dialog, IDC_DELETE_ID, typed, sizeof typed);
        EndDialog(dialog, MarkDocumentDeleted(ParseDocumentNumber(typed)));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void DeleteCommand(HWND window) {
  if (RunDialog(window, "DELBOX", DELETE) == kDeleteDone) InvalidateRect(window, nullptr, TRUE);
}
