// The shell's tests run with the real window system on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui_test_support.h"
#include "platform/user.h"
#include "private_temp.h"
#include "resources/kvr_resources.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  kvr::testing::UsePrivateTempDirectory();
  // No display is needed, not even to list the tests.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  kvr::ui::Startup(argc, argv);
  RegisterKvrResources();
  const int result = RUN_ALL_TESTS();
  kvr::test::DestroyAllWindows();
  return result;
}
