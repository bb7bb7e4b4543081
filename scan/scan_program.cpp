#include "scan/scan_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/program_files.h"

extern char** environ;

namespace kvr::scan {

namespace {

constexpr int kIdleMilliseconds = 50;

void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

ScanScratch::ScanScratch(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

ScanScratch::~ScanScratch() {
  if (dir_.empty()) return;
  unlink(pdf().c_str());
  rmdir(dir_.c_str());
}

std::string ScanProgramPath() {
  const std::string dir = kvr::host::ProgramDirectory();
  if (dir.empty()) return std::string();
  std::string candidates[] = {dir + "/kvr-scan", kvr::host::HelperDirectoryFor(dir) + "/kvr-scan", std::string()};
  if (kvr::host::PathIsWithin(dir, kvr::host::BuildTreeDirectory())) candidates[2] = KVR_SCAN_PROGRAM_BUILT;
  for (const std::string& path : candidates) {
    if (!path.empty() && path.front() == '/' && access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

int RunScanProgram(const std::vector<std::string>& args, const std::function<void(const std::string& line)>& line,
                   const std::function<bool()>& idle, std::string* errors) {
  errors->clear();
  const std::string program = ScanProgramPath();
  if (program.empty()) return -1;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    CloseBoth(out);
    CloseBoth(err);
    return -1;
  }
  std::vector<std::string> words = args;
  words.insert(words.begin(), "kvr-scan");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return -1;
  }

  std::string pending;
  bool stopped = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const int ready = poll(fds, 2, kIdleMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      if (i == 1) {
        errors->append(buffer, static_cast<size_t>(n));
        continue;
      }
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        if (line) line(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    if (!stopped && idle && !idle()) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kvr::scan
