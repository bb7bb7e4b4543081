// The one clock the benchmarks read: monotonic, in nanoseconds.
#pragma once
#include <time.h>

#include <cstdint>

namespace kvr::bench {

inline int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace kvr::bench
