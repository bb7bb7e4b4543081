// The main of the suites that need nothing else set up.
#include <gtest/gtest.h>

#include "private_temp.h"

int main(int argc, char** argv) {
  kvr::testing::UsePrivateTempDirectory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
