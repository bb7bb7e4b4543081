// The command line the timing benchmarks share: PROGRAM WHAT [REPEATS].
#pragma once
#include <cstdio>
#include <cstdlib>

namespace kvr::bench {

// REPEATS as given, or fallback when it is not; 0 after saying on stderr what
// was wrong with the command line (the caller then exits with status 2).
inline int Repeats(int argc, char** argv, const char* program, const char* what, int fallback) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s %s [REPEATS]\n", program, what);
    return 0;
  }
  const int repeats = argc == 3 ? std::atoi(argv[2]) : fallback;
  if (repeats < 1) {
    std::fprintf(stderr, "%s: REPEATS must be at least 1\n", program);
    return 0;
  }
  return repeats;
}

}  // namespace kvr::bench
