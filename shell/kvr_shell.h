// The application shell: start-up, the main window procedure, the list window
// and the folder commands with their dialogs.
#pragma once
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/user.h"

// Main window procedure.
LRESULT KVRWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog procedures.
BOOL NEW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OPEN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SETTINGS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DELETE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shared by the file dialogs.
// anyName: the Add dialog's list, which also shows files named in another
// script (under their stand-in names, docs/intake.md).
void ListDirectory(HWND dialog, bool anyName = false);
void FocusAndSelectAll(HWND dialog, int id);
// A name with '*' or '?' typed in the name box: its directory part becomes the
// current directory and its file part the file spec (and perhaps the default
// extension), and the lists are filled again; a file part longer than a spec
// holds is refused with a message. False when the name holds no wildcard.
bool TakeWildcardName(HWND dialog, const char* name, bool anyName = false);
// A typed name that is an existing directory: lists it, as the name with the
// file spec after it would (TakeWildcardName), and returns true (the dialog
// stays); false for any other name.
bool TakeDirectoryName(HWND dialog, const char* name, bool anyName = false);
// The file list's selection into the name box, the file spec after a
// directory or a drive.
void TakeListSelection(HWND dialog);

// A name the user typed with its own drive or root needs no directory in front.
bool NamesItsOwnDirectory(const char* name);

// Runs a modal dialog through a procedure instance made for it; param reaches
// its WM_INITDIALOG.
int RunDialog(HWND owner, LPCSTR templateName, DLGPROC proc, LPARAM param = 0);

// Start-up, in the order the program runs it. previousInstance is nonzero when
// another copy already runs for this user; the result is the exit code.
int KvrWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPCSTR commandLine, int show);
// The parts of KvrWinMain before and after the message loop, for tests: Start
// returns the main window (0 when the program ends at once, exit code in
// *exitCode); RunMessageLoop runs until the quit message.
HWND StartKavrel(HINSTANCE instance, HINSTANCE previousInstance, LPCSTR commandLine, int show, int* exitCode);
int RunMessageLoop();
BOOL RegisterMainClass(HINSTANCE instance);

// The lock that keeps a second copy from starting; held until the process
// ends. True when this is the only copy.
bool ClaimSingleInstance(const char* lockPath);
// Where that lock lives: $XDG_RUNTIME_DIR/kavrel.lock, else /tmp/kavrel-UID.lock.
std::string SingleInstanceLockPath();
// Beside it, the socket on which the running copy is asked to bring its window
// forward: $XDG_RUNTIME_DIR/kavrel.sock, else /tmp/kavrel-UID.sock.
std::string RunningCopySocketPath();

// The command tail from the program's arguments, joined with blanks and in the
// program's character set. False, with the "?" text in refusal, when the
// character set cannot carry it: another name would stand for the file.
bool CommandTailFromArguments(int argc, char** argv, std::string* tail, std::string* refusal);

// The list window (WM_PAINT, WM_HSCROLL, WM_VSCROLL, WM_LBUTTONDOWN).
void PaintFolderList(HWND window);
void ScrollHorizontally(HWND window, int code, int thumb = 0);
void ScrollVertically(HWND window, int code, long thumb);
void SelectLineAt(HWND window, int y);
// The list read by screen readers as a table of its documents.
void ReadListAloud(HWND window);
// The columns the settings word shows, with their headings and widths, for a
// list box whose lines are index lines.
std::vector<kvr::ui::ListColumn> ShownListColumns(WORD settings);
// The list's keys (arrows, pages, Home, End, Enter); false for any other key.
bool ListKeyDown(HWND window, WPARAM key);
// A double click on a list line (and Enter on it): View or Extract of the
// selected document, as bit 15 of the settings word chooses.
void ActOnListLine(HWND window);

// The folder commands.
void NewFolderCommand(HWND window);
void OpenFolderCommand(HWND window);
void CloseFolderCommand(HWND window);
void SettingsCommand(HWND window);
void DeleteCommand(HWND window);

// Writes "DefaultFolder" for a folder named relative to the current directory
// (a name with its own drive or root as it is), so that a start from anywhere
// opens it.
void RememberFolderFromHere(const char* name);
// The folder's whole name, for a name relative to the current directory (a
// name with its own drive or root as it is).
std::string WholeNameFromHere(const char* name);

// A folder named from outside (the command line, a later start) as Open
// Folder takes a name: the folder extension added to a name without a dot,
// unless a file has the name as it is. room bytes at out; false when it does
// not fit.
bool TakeFolderName(const char* named, char* out, size_t room);
// A later start named this folder (taken by TakeFolderName there, and made
// whole): it is opened as Open Folder opens the folder chosen, and
// remembered as "DefaultFolder".
void OpenFolderFromLaterStart(const char* name);

// Sets the caption: "Kavrel" with no folder open, else "Kavrel - NAME".
void SetMainCaption(HWND window, bool withFolder);

// State of the dialogs that shows between their messages.
struct ShellDialogs {
  int confirmed = 0;            // the folder dialogs' answer: 1 accepted, 0 cancelled
  char savedSpec[13] = {};      // OPEN keeps the file spec and default extension
  char savedExtension[13] = {};
  WORD settingsCopy = 0;        // SETTINGS' working copy
};
extern ShellDialogs g_dialogs;
