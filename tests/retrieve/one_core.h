// Runs the test's thread on one (or a few) of the cores it may use, for as
// long as the object lives: the process's work then has that many workers.
#pragma once
#include <gtest/gtest.h>
#include <sched.h>

namespace kvr::testing {

class OneCore {
 public:
  explicit OneCore(int cores = 1) {
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) {
      ADD_FAILURE() << "sched_getaffinity";
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        ++taken;
      }
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    EXPECT_TRUE(pinned_) << "sched_setaffinity";
  }
  ~OneCore() {
    if (pinned_) {
      EXPECT_EQ(sched_setaffinity(0, sizeof all_, &all_), 0);
    }
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t all_{};
  bool pinned_ = false;
};

}  // namespace kvr::testing
