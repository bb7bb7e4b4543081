#include "platform/exec.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/test_support.h"
#include "platform/text_codec.h"

extern char** environ;

namespace {

constexpr UINT kStarted = 33;
constexpr UINT kNotFound = 2;
constexpr UINT kNoResources = 0;

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named with a drive, a backslash or a slash is a path; a bare name
// is looked up on PATH.
bool NamesAPath(const char* program) {
  return kvr::dos::HasDriveLetter(program) || std::strchr(program, '\\') != nullptr ||
         std::strchr(program, '/') != nullptr;
}

}  // namespace

namespace kvr::exec {

std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || *name == '\0') return {};
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // An empty entry is the current directory, which we never search.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace kvr::exec

UINT WinExec(LPCSTR commandLine, UINT show) {
  if (kvr::test::WinExecRecorder* recorder = kvr::test::ActiveWinExecRecorder()) {
    return recorder->Record(commandLine, show);
  }
  const std::string line = commandLine != nullptr ? commandLine : "";
  const size_t space = line.find(' ');
  const std::string program = line.substr(0, space);
  const std::string document = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (program.empty()) return kNotFound;

  const std::string programPath =
      NamesAPath(program.c_str()) ? kvr::dos::ToHost(program.c_str()) : kvr::exec::FindOnPath(program.c_str());
  if (programPath.empty() || !IsExecutableFile(programPath)) return kNotFound;

  std::vector<std::string> args{kvr::text::AnsiToUtf8(program)};
  if (!document.empty()) {
    const std::string hostDocument = kvr::dos::ToHost(document.c_str());
    if (hostDocument.empty()) return kNotFound;
    args.push_back(hostDocument);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kNoResources;
  // Nothing of ours but the standard streams reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc == ENOENT ? kNotFound : kNoResources;
  // The program runs on its own; a watcher reaps it when it ends, so no
  // zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return kStarted;
}
