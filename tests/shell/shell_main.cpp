// The shell's tests run with the real window system on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui_test_support.h"
#include "platform/user.h"
#include "private_temp.h"
#include "resources/kvr_resources.h"

// fontconfig keeps its caches for the life of the process.
// On a real X server Qt talks to the session bus, whose library keeps a buffer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  const std::string kept = kvr::testing::UsePrivateTempDirectory();
  // The desktop's Trash and its applications are the suite's own: the user's
  // Trash gets nothing, and only what a test sets up opens a file.
  for (const char* name : {"data", "config", "share", "config-dirs"})
    std::filesystem::create_directories(kept + "/" + name);
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/usr/share/mime", kept + "/share/mime", ignored);
  setenv("XDG_DATA_HOME", (kept + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (kept + "/config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (kept + "/share").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (kept + "/config-dirs").c_str(), 1);
  // No display is needed, not even to list the tests.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  kvr::ui::Startup(argc, argv);
  RegisterKvrResources();
  const int result = RUN_ALL_TESTS();
  kvr::test::DestroyAllWindows();
  return result;
}
