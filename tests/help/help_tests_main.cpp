// The viewer needs a QApplication for the whole run; the tests make their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "private_temp.h"

int main(int argc, char** argv) {
  kvr::testing::UsePrivateTempDirectory();
  // Listing the tests at build time runs this too, without the test's environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
