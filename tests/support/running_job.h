// A program started to be interrupted: spawned without waiting, its output
// thrown away, and a look at the files it holds open, so that a test can
// signal it while it works on one.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace kvr::testing {

// Starts args[0] (a path) with its standard output and errors to /dev/null;
// the process id, or -1.
inline pid_t StartQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// True while the process holds open a file under directory other than
// except: one with a name, or an unnamed one made there ("DIR/#123 (deleted)").
inline bool HoldsFileUnder(pid_t pid, const std::string& directory, const std::string& except = "") {
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string to = std::filesystem::read_symlink(e.path(), error).string();
    if (to.rfind(directory + "/", 0) == 0 && to != except) return true;
  }
  return false;
}

}  // namespace kvr::testing
