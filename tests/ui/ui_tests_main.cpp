// The window system's tests run under Qt's offscreen platform, with a profile
// of their own so that no drive mapping or setting of the user's leaks in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/user.h"

// Qt's font database opens fontconfig and never closes it; what fontconfig
// keeps until the process ends is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char dir[] = "/tmp/kvr_ui_tests_XXXXXX";
  const bool scratch = mkdtemp(dir) != nullptr;
  if (scratch) setenv("KVR_PROFILE", (std::string(dir) + "/win.ini").c_str(), 1);
  kvr::ui::Startup(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (scratch) std::filesystem::remove_all(dir, ignored);
  return result;
}
