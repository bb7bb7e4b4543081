// kvr_bench_time [--grep-status] [--peak-rss] COMMAND [ARGS...] [--then COMMAND [ARGS...]]...:
// runs the command once, with its standard output thrown away, and prints the
// wall time from start to exit in nanoseconds; with --then, the commands one
// after the other (each must succeed) and their time together. A command is
// started directly, never through a shell, so both sides of a comparison pay
// the same start-up.
//
//   --grep-status  exit status 1 ("nothing found") counts as success too
//   --peak-rss     print the command's peak resident set in KB instead
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/bench_clock.h"

extern char** environ;

int main(int argc, char** argv) {
  bool grepStatus = false;
  bool peakRss = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--grep-status") == 0) {
      grepStatus = true;
    } else if (std::strcmp(argv[first], "--peak-rss") == 0) {
      peakRss = true;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: kvr_bench_time [--grep-status] [--peak-rss] COMMAND [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  rusage usage{};
  const int64_t start = kvr::bench::NowNs();
  for (int at = first; at < argc;) {
    int end = at;
    while (end < argc && std::strcmp(argv[end], "--then") != 0) ++end;
    argv[end < argc ? end : argc] = nullptr;  // this command's arguments end here
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[at], &actions, nullptr, argv + at, environ);
    if (spawned != 0) {
      std::fprintf(stderr, "kvr_bench_time: cannot start %s: %s\n", argv[at], std::strerror(spawned));
      return 1;
    }
    int status = -1;  // stays a failure if waiting goes wrong
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const bool succeeded =
        WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (grepStatus && WEXITSTATUS(status) == 1));
    if (!succeeded) {
      std::fprintf(stderr, "kvr_bench_time: %s failed (status %d)\n", argv[at], status);
      return 1;
    }
    at = end + 1;
  }
  const int64_t elapsed = kvr::bench::NowNs() - start;
  posix_spawn_file_actions_destroy(&actions);

  if (peakRss) {
    std::printf("%ld\n", usage.ru_maxrss);
  } else {
    std::printf("%lld\n", static_cast<long long>(elapsed));
  }
  return 0;
}
