// The window system's tests run under Qt's offscreen platform, with a profile
// of their own so that no drive mapping or setting of the user's leaks in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/user.h"
#include "private_temp.h"

// Qt's font database opens fontconfig and never closes it, and on an X server
// Qt's platform plugin keeps a D-Bus connection; what either keeps until the
// process ends is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  const std::string suite = kvr::testing::UsePrivateTempDirectory();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("KVR_PROFILE", (suite + "/win.ini").c_str(), 1);
  kvr::ui::Startup(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
