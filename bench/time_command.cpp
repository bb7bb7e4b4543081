// kvr_bench_time COMMAND [ARGS...]: runs the command once, with its standard
// output thrown away, and prints the wall time from start to exit in
// nanoseconds. The command is started directly, never through a shell, so
// both sides of a comparison pay the same start-up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/bench_clock.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvr_bench_time COMMAND [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t child = 0;
  const int64_t start = kvr::bench::NowNs();
  const int spawned = posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ);
  int status = -1;  // stays a failure if waiting goes wrong
  if (spawned == 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const int64_t elapsed = kvr::bench::NowNs() - start;
  posix_spawn_file_actions_destroy(&actions);

  if (spawned != 0) {
    std::fprintf(stderr, "kvr_bench_time: cannot start %s: %s\n", argv[1], std::strerror(spawned));
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kvr_bench_time: %s failed (status %d)\n", argv[1], status);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(elapsed));
  return 0;
}
