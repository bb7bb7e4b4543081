#include "shell/add_dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/shell_state.h"
#include "intake/add_prefill.h"
#include "intake/add_source.h"
#include "platform/desktop.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "resources/kvr.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "shell/scan.h"
#include "store/add_document.h"
#include "store/dir_helpers.h"
#include "store/folder.h"
#include "store/folder_format.h"
#include "store/folder_io.h"
#include "store/document_list.h"

AddDialogState g_addDialogs;

namespace {

constexpr const char* kAddCaption = "Add Document to Folder";
constexpr int kDateRoom = 250;  // the date field is read up to 249 characters

bool IsCancel(WPARAM id) { return id == IDD_CANCEL || id == IDCANCEL; }

// Adding needs a folder to read the next Document ID from and to file into.
bool FolderIsOpen() {
  if (g_folder.open) return true;
  MessageBox(g_shell.mainWindow, "?No folder open.", nullptr, MB_OK | MB_ICONQUESTION);
  return false;
}

// ---------------------------------------------------------------------------
// ADDOPEN

void RefuseInDialog(HWND dialog, const char* format, const char* value) {
  std::snprintf(g_messageBuffer, kMessageBufferSize, format, value);
  MessageBox(dialog, g_messageBuffer, nullptr, MB_OK | MB_ICONQUESTION);
  FocusAndSelectAll(dialog, IDC_OPEN_NAME);
}

// A whole path typed in the name box ("C:\LETTERS\MAY.TXT", "/home/ann/may.txt")
// brings its own directory: the directory line's is not put in front of it.
bool TakeTypedPath(HWND dialog, char* typed, char* directory) {
  std::string dos = typed;
  if (typed[0] == '/') {
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(kvr::text::AnsiToUtf8(typed), kNameRoom);
    if (taken.refusal != kvr::dos::Refusal::None) {
      RefuseInDialog(dialog, "%s", kvr::text::Utf8ToAnsiLegible(taken.message).c_str());
      return false;
    }
    dos = taken.dos;
  }
  char name[kNameRoom];
  if (!SplitPathSpec(dos.c_str(), directory, kNameRoom, name, sizeof name) || name[0] == '\0') {
    RefuseInDialog(dialog, "?File name too long - %s", typed);
    return false;
  }
  // As the directory line shows a directory: no backslash at its end but the root's.
  const size_t length = std::strlen(directory);
  if (length > 1 && directory[length - 1] == '\\' && directory[length - 2] != ':') directory[length - 1] = '\0';
  std::memcpy(typed, name, sizeof name);
  return true;
}

void AcceptAddOpen(HWND dialog) {
  AddRequest& request = g_addRequest;
  // Both read with room to spare, so that what is too long to hold is refused, not cut.
  char typed[2 * kNameRoom];
  char directory[2 * kNameRoom];
  GetDlgItemText(dialog, IDC_OPEN_NAME, typed, sizeof typed);
  GetDlgItemText(dialog, IDC_OPEN_DIRLINE, directory, sizeof directory);
  if (TakeWildcardName(dialog, typed, true) || TakeDirectoryName(dialog, typed, true)) return;
  if (typed[0] == '\0') {
    MessageBox(dialog, "No filename Specified.", nullptr, MB_OK | MB_ICONQUESTION);
    return;
  }
  if (std::strlen(typed) >= static_cast<size_t>(kNameRoom)) {
    RefuseInDialog(dialog, "?File name too long - %s", typed);
    return;
  }
  if (NamesItsOwnDirectory(typed) && !TakeTypedPath(dialog, typed, directory)) return;
  if (std::strlen(directory) >= static_cast<size_t>(kNameRoom)) {
    RefuseInDialog(dialog, "?Path too long - %s", directory);
    return;
  }
  if (!AddDefaultExtension(typed, kNameRoom, g_dirList.defaultExtension)) {
    RefuseInDialog(dialog, "?File name too long - %s", typed);
    return;
  }
  std::memcpy(request.fileName, typed, kNameRoom);
  std::memcpy(request.sourceDirectory, directory, kNameRoom);
  std::memcpy(g_dirList.currentDirectory, directory, kNameRoom);
  EndDialog(dialog, 1);
  request.confirmed = true;
}

// ---------------------------------------------------------------------------
// ADDDETAIL

void CheckBit(HWND dialog, int id, WORD bit) {
  CheckDlgButton(dialog, id, (g_addDialogs.settingsCopy & bit) ? 1 : 0);
}

// A click on one of the two boxes: unchecks it, or checks it and unchecks the other.
void ToggleStorageBox(HWND dialog, WORD bit, WORD other) {
  if (g_addDialogs.settingsCopy & bit) {
    g_addDialogs.settingsCopy &= static_cast<WORD>(~bit);
  } else {
    g_addDialogs.settingsCopy |= bit;
    g_addDialogs.settingsCopy &= static_cast<WORD>(~other);
  }
  CheckBit(dialog, IDC_ADD_DELETEADDED, kDeleteAddedFile);
  CheckBit(dialog, IDC_ADD_EXTERNAL, kExternalVolume);
}

// The ID the document will get, as the folder's counter and the drop's files
// before it give it; AddDocument issues its own.
void ShowNextDocumentId(HWND dialog) {
  WORD next = 0;
  if (!NextDocumentId(&next)) return;
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(next));
  SetDlgItemText(dialog, IDC_ADD_DOCID, text);
}

// What the document says about itself: its fields, size and date. Quick add
// stops for a plain text file, and for a file whose date is unknown.
void ShowDocument(HWND dialog, const char* path) {
  AddRequest& request = g_addRequest;
  const PrefillResult found = PrefillAddRequest(path, request);
  if (!found.opened) return;  // AddDocument reports the file when it copies it
  if (found.reader == ExtractReader::PlainText) request.quickAdd = false;
  if (found.length >= 0) {
    char size[24];
    std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(found.length));
    SetDlgItemText(dialog, IDC_ADD_SIZE, size);
  }
  if (found.stamped) {
    // A mail's own date is the better guess, here where the user checks it.
    if (found.dated) {
      request.month = found.month;
      request.day = found.day;
      request.year = found.year;
    }
    char date[40];
    FormatDetailDate(request.month, request.day, request.year, date, sizeof date, ThisYear(g_addDialogs.now()));
    SetDlgItemText(dialog, IDC_ADD_DATE, date);
    SetDlgItemText(dialog, IDC_ADD_TO, request.to);
    SetDlgItemText(dialog, IDC_ADD_FROM, request.from);
    SetDlgItemText(dialog, IDC_ADD_SUBJECT, request.subject);
  } else {
    request.quickAdd = false;
  }
  if (found.closeFailed) CrashReport("Failed to close file ", 1);
}

void AcceptDetails(HWND dialog) {
  AddRequest& request = g_addRequest;
  char date[kDateRoom];
  GetDlgItemText(dialog, IDC_ADD_DATE, date, sizeof date);
  ParseDetailDate(date, &request.month, &request.day, &request.year, ThisYear(g_addDialogs.now()));
  if (!IsFilableDate(request.month, request.day, request.year)) {
    const std::string text = std::string("?Bad date - ") + date + " (M/D/Y)";
    MessageBox(dialog, text.c_str(), nullptr, MB_OK | MB_ICONQUESTION);
    FocusAndSelectAll(dialog, IDC_ADD_DATE);
    return;
  }
  // The whole field width: the folder holds 20 and 40 characters without a NUL.
  GetDlgItemText(dialog, IDC_ADD_TO, request.to, sizeof request.to);
  GetDlgItemText(dialog, IDC_ADD_FROM, request.from, sizeof request.from);
  GetDlgItemText(dialog, IDC_ADD_SUBJECT, request.subject, sizeof request.subject);
  request.confirmed = true;
  if (g_addDialogs.settingsCopy != g_settingsWord) {
    g_settingsWord = g_addDialogs.settingsCopy;
    SaveSettingsWord();
  }
  EndDialog(dialog, 1);
}

}  // namespace

BOOL ADDOPEN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_addRequest.quickAdd = false;
      SetWindowText(dialog, kAddCaption);
      SetDlgItemText(dialog, IDC_OPEN_NAME, g_dirList.fileSpec);
      ListDirectory(dialog, true);
      FocusAndSelectAll(dialog, IDC_OPEN_NAME);
      return FALSE;
    case WM_COMMAND:
      if (wParam == IDD_OK || wParam == IDOK) {
        g_addRequest.quickAdd = false;
        AcceptAddOpen(dialog);
        return TRUE;
      }
      if (IsCancel(wParam)) {
        EndDialog(dialog, 0);
        g_addRequest.confirmed = false;
        return TRUE;
      }
      if (wParam == IDC_OPEN_LIST) {
        const WORD notification = HIWORD(static_cast<DWORD>(lParam));
        if (notification == LBN_SELCHANGE) {
          TakeListSelection(dialog);
        } else if (notification == LBN_DBLCLK) {
          g_addRequest.quickAdd = true;
          AcceptAddOpen(dialog);
        }
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL ADDDETAIL(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      AddRequest& request = g_addRequest;
      request.to[0] = request.from[0] = request.subject[0] = '\0';
      SetWindowText(dialog, kAddCaption);
      g_addDialogs.settingsCopy = g_settingsWord;
      CheckBit(dialog, IDC_ADD_DELETEADDED, kDeleteAddedFile);
      CheckBit(dialog, IDC_ADD_EXTERNAL, kExternalVolume);
      // The lines stay empty, not "Text", for what cannot be read.
      SetDlgItemText(dialog, IDC_ADD_DOCID, "");
      SetDlgItemText(dialog, IDC_ADD_SIZE, "");
      ShowNextDocumentId(dialog);
      char path[kSourcePathRoom];
      BuildSourcePath(request, path);
      // A file taken under a stand-in name shows its own letters.
      SendDlgItemMessage(dialog, IDC_ADD_PATH, WM_SETTEXTUTF8, 0,
                         reinterpret_cast<LPARAM>(kvr::dos::ShownName(path).c_str()));
      ShowDocument(dialog, path);
      if (request.quickAdd) {
        AcceptDetails(dialog);
        return TRUE;
      }
      SetFocus(GetDlgItem(dialog, IDC_ADD_DATE));
      return FALSE;
    }
    case WM_SETCURSOR:
      return DialogHelpCursor();
    case WM_COMMAND:
      if (wParam == IDD_OK) {
        AcceptDetails(dialog);
        return TRUE;
      }
      if (IsCancel(wParam)) {
        g_addRequest.confirmed = false;
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (wParam == IDC_ADD_DELETEADDED) {
        ToggleStorageBox(dialog, kDeleteAddedFile, kExternalVolume);
        return TRUE;
      }
      if (wParam == IDC_ADD_EXTERNAL) {
        ToggleStorageBox(dialog, kExternalVolume, kDeleteAddedFile);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

void RunAddCommand(HWND window) {
  if (!FolderIsOpen()) return;
  AddRequest& request = g_addRequest;
  request.confirmed = false;
  RunDialog(window, "OPENBOX", ADDOPEN);
  if (!request.confirmed) return;
  RunDialog(window, "ADD", ADDDETAIL);
  if (!request.confirmed) return;
  WORD id = 0;
  const bool numbered = NextDocumentId(&id);
  const bool filed = AddDocument() != kAddFailed;
  InvalidateRect(window, nullptr, TRUE);
  if (filed && numbered) ReadFiledTexts(window, {id});
  WriteProfileString(kProfileSection, kKeyDefaultPath, request.sourceDirectory);
  std::memcpy(g_dirList.currentDirectory, request.sourceDirectory, kNameRoom);
}

void FileDrop(HDROP drop) {
  const HWND window = g_shell.mainWindow;
  if (!FolderIsOpen()) {
    DragFinish(drop);
    return;
  }
  const UINT count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
  // One run of adds for the whole drop, so that its files share the flushes
  // to disk; they are listed when it ends.
  std::vector<unsigned short> filed;
  BeginAddRun([&filed](const AddRequest&, WORD id) { filed.push_back(id); });
  for (UINT i = 0; i < count; ++i) {
    AddRequest& request = g_addRequest;
    // Through the DOS view as `kvr add` takes a name. A path it refuses, or
    // one that fits neither a dropped name nor a directory and a name, is left
    // out; the files after it go on.
    std::string refusal;
    if (!TakeOutsideSource(DragQueryHostPath(drop, i), request, &refusal)) {
      MessageBox(window, kvr::text::Utf8ToAnsiLegible(refusal).c_str(), nullptr, MB_OK | MB_ICONQUESTION);
      continue;
    }
    request.quickAdd = true;
    if (RunDialog(window, "ADD", ADDDETAIL) != 1) break;
    AddDocument();
  }
  EndAddRun();
  DragFinish(drop);
  InvalidateRect(window, nullptr, TRUE);
  ReadFiledTexts(window, filed);
}

// The dialogs of an add run the message loop, so a drop can arrive while one
// is open; filed then, it would take over the AddRequest that the open dialog
// is filling. It waits instead, and is filed once the add has ended.
void FileWaitingDrops() {
  while (!g_addDialogs.waiting.empty()) {
    const HDROP drop = g_addDialogs.waiting.front();
    g_addDialogs.waiting.pop_front();
    FileDrop(drop);
  }
}

}  // namespace

int TrashSource(const char* dosName) {
  // Where no trash can take it (a file system without one), it goes as before.
  const std::string host = kvr::dos::ToHost(dosName);
  if (!host.empty() && kvr::desktop::MoveToTrash(host)) return 0;
  return kvr::dos::Delete(dosName);
}

void AddCommand(HWND window) {
  if (g_addDialogs.adding) return;
  g_addDialogs.adding = true;
  RunAddCommand(window);
  FileWaitingDrops();
  g_addDialogs.adding = false;
}

void AddScannedFile(HWND window, const std::string& hostPath) {
  if (g_addDialogs.adding) return;
  g_addDialogs.adding = true;
  AddRequest& request = g_addRequest;
  request = AddRequest{};
  std::string refusal;
  if (!TakeOutsideSource(hostPath, request, &refusal)) {
    MessageBox(window, kvr::text::Utf8ToAnsiLegible(refusal).c_str(), nullptr, MB_OK | MB_ICONQUESTION);
  } else if (RunDialog(window, "ADD", ADDDETAIL) == 1 && request.confirmed) {
    // The scan lives in a scratch file: it is stored, whatever the check boxes say.
    const WORD settings = g_settingsWord;
    g_settingsWord &= static_cast<WORD>(~(kExternalVolume | kDeleteAddedFile));
    WORD id = 0;
    const bool numbered = NextDocumentId(&id);
    const bool filed = AddDocument() != kAddFailed;
    g_settingsWord = settings;
    InvalidateRect(window, nullptr, TRUE);
    if (filed && numbered) ReadFiledTexts(window, {id});
  }
  FileWaitingDrops();
  g_addDialogs.adding = false;
}

void AddDroppedFiles(HDROP drop) {
  if (g_addDialogs.adding) {
    g_addDialogs.waiting.push_back(drop);
    return;
  }
  g_addDialogs.adding = true;
  FileDrop(drop);
  FileWaitingDrops();
  g_addDialogs.adding = false;
}
