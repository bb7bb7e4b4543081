// Start-up, the message loop and the single-copy lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/program_files.h"
#include "platform/strings.h"
#include "resources/kvr.h"
#include "shell/add_dialogs.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "store/add_document.h"
#include "store/folder.h"
#include "store/folder_io.h"
#include "platform/text_codec.h"

namespace {
char g_className[10];
char g_title[15];
}  // namespace

BOOL RegisterMainClass(HINSTANCE instance) {
  LoadString(instance, IDS_CLASSNAME, g_className, sizeof g_className);
  LoadString(instance, IDS_TITLE, g_title, sizeof g_title);
  WNDCLASS wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = KVRWNDPROC;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(instance, "kvrICO");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszMenuName = "kvrMenu";
  wc.lpszClassName = g_className;
  return RegisterClass(&wc) != 0;
}

HWND StartKavrel(HINSTANCE instance, HINSTANCE previousInstance, LPCSTR commandLine, int show, int* exitCode) {
  *exitCode = 0;
  if (previousInstance != 0) {
    MessageBox(0, "KVR already running", nullptr, MB_OK | MB_ICONEXCLAMATION);
    // Then the window the user was looking for comes forward, with the folder
    // named, whole, since the running copy has a current directory of its own.
    // The extension is added to the name as typed: a dot in the directory
    // that makes it whole is none of the user's.
    char taken[kNameRoom] = {};
    if (commandLine != nullptr && commandLine[0] != '\0' && !TakeFolderName(commandLine, taken, sizeof taken)) {
      std::snprintf(taken, sizeof taken, "%s", commandLine);
    }
    const std::string named = taken[0] != '\0' ? WholeNameFromHere(taken) : "";
    kvr::ui::AskToRaise(RunningCopySocketPath().c_str(), named.c_str());
    return 0;
  }
  if (!RegisterMainClass(instance)) return 0;
  const HWND window = CreateWindow(g_className, g_title, WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                                   CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, instance, nullptr);
  if (window == 0) return 0;

  g_shell.instance = instance;
  g_shell.mainWindow = window;
  ResetShellState();
  ReadListAloud(window);
  SetSourceRemover(TrashSource);
  SetScrollRange(window, SB_VERT, 0, 0, TRUE);
  SetScrollRange(window, SB_HORZ, 0, 0, TRUE);
  FirstHelpSetup();

  // A first start writes the profile the program comes with, as its setup would.
  const bool firstStart = kvr::profile::InstallStartingProfile(kvr::host::StartingProfilePath());
  LoadSettings();

  bool opened = false;
  if (commandLine != nullptr && std::strlen(commandLine) >= sizeof g_folder.folderName) {
    // Cut to fit, it would name another file.
    kvr::store::ShowMessage("?Folder name too long - %s", commandLine);
  } else if (commandLine != nullptr && commandLine[0] != '\0') {
    if (!TakeFolderName(commandLine, g_folder.folderName, sizeof g_folder.folderName)) {
      std::snprintf(g_folder.folderName, sizeof g_folder.folderName, "%s", commandLine);  // the extension does not fit
    }
    opened = OpenFolder(g_folder.folderName);
    if (opened) RememberFolderFromHere(g_folder.folderName);
  } else if (g_folder.folderName[0] != '\0') {
    opened = OpenFolder(g_folder.folderName);
  }

  SecondHelpSetup(firstStart);
  SetMainCaption(window, opened);

  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, SW_SHOWMINIMIZED);
  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, SW_SHOWMINIMIZED);
  InvalidateRect(window, nullptr, TRUE);
  ShowWindow(window, show);
  UpdateWindow(window);
  kvr::ui::ListenForRaise(RunningCopySocketPath().c_str(), window, OpenFolderFromLaterStart);
  return window;
}

bool CommandTailFromArguments(int argc, char** argv, std::string* tail, std::string* refusal) {
  std::string typed;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) typed += ' ';
    typed += argv[i];
  }
  *tail = kvr::text::Utf8ToAnsi(typed);
  if (kvr::text::AnsiToUtf8(*tail) == typed) return true;
  *refusal = "?Name cannot be used - " + *tail;
  return false;
}

int RunMessageLoop() {
  MSG msg{};
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

int KvrWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPCSTR commandLine, int show) {
  int exitCode = 0;
  if (StartKavrel(instance, previousInstance, commandLine, show, &exitCode) == 0) return exitCode;
  return RunMessageLoop();
}

namespace {
std::string RuntimePath(const char* suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/kavrel" + suffix;
  return "/tmp/kavrel-" + std::to_string(getuid()) + suffix;
}
}  // namespace

std::string SingleInstanceLockPath() { return RuntimePath(".lock"); }

std::string RunningCopySocketPath() { return RuntimePath(".sock"); }

bool ClaimSingleInstance(const char* lockPath) {
  // Never closed: the lock lasts as long as the process, however it ends.
  const int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no place for a lock: do not keep the user out
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  close(fd);
  return false;
}
