// kvr_bench_time [--grep-status] [--peak-rss] COMMAND [ARGS...]: runs the
// command once, with its standard output thrown away, and prints the wall
// time from start to exit in nanoseconds. The command is started directly,
// never through a shell, so both sides of a comparison pay the same start-up.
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

  pid_t child = 0;
  const int64_t start = kvr::bench::NowNs();
  const int spawned = posix_spawnp(&child, argv[first], &actions, nullptr, argv + first, environ);
  int status = -1;  // stays a failure if waiting goes wrong
  rusage usage{};
  if (spawned == 0) {
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  const int64_t elapsed = kvr::bench::NowNs() - start;
  posix_spawn_file_actions_destroy(&actions);

  if (spawned != 0) {
    std::fprintf(stderr, "kvr_bench_time: cannot start %s: %s\n", argv[first], std::strerror(spawned));
    return 1;
  }
  const bool succeeded = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (grepStatus && WEXITSTATUS(status) == 1));
  if (!succeeded) {
    std::fprintf(stderr, "kvr_bench_time: %s failed (status %d)\n", argv[first], status);
    return 1;
  }
  if (peakRss) {
    std::printf("%ld\n", usage.ru_maxrss);
  } else {
    std::printf("%lld\n", static_cast<long long>(elapsed));
  }
  return 0;
}
