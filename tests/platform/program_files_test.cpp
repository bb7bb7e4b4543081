#include "platform/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ProgramFiles, TheProgramIsThisTestAndItsDirectoryHoldsIt) {
  const std::string path = kvr::host::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
  EXPECT_EQ(kvr::host::ProgramDirectory(), std::filesystem::path(path).parent_path().string());
}

TEST(ProgramFiles, DataDirectoryIsShareKavrelBesideTheProgramsDirectory) {
  const struct {
    const char* programDir;
    const char* data;
  } cases[] = {
      {"/usr/bin", "/usr/share/kavrel"},
      {"/usr/bin/", "/usr/share/kavrel"},
      {"/opt/kavrel/bin", "/opt/kavrel/share/kavrel"},
      {"/tmp/root/usr/bin", "/tmp/root/usr/share/kavrel"},  // an install unpacked under another root
      {"/bin", "/share/kavrel"},
      {"/", "/share/kavrel"},
      {"", ""},
      {"bin", ""},  // a relative directory says nothing about where the install is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvr::host::DataDirectoryFor(c.programDir), c.data) << c.programDir;
  }
}

TEST(ProgramFiles, HelperDirectoryIsLibexecKavrelBesideTheProgramsDirectory) {
  const struct {
    const char* programDir;
    const char* helpers;
  } cases[] = {
      {"/usr/bin", "/usr/libexec/kavrel"},
      {"/tmp/root/usr/bin/", "/tmp/root/usr/libexec/kavrel"},
      {"/bin", "/libexec/kavrel"},
      {"", ""},
      {"bin", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvr::host::HelperDirectoryFor(c.programDir), c.helpers) << c.programDir;
  }
}

TEST(ProgramFiles, TheStartingProfileOfAnInstallElseOfTheSourceTreeForABuild) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "starting";
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/kavrel");
  fs::create_directories(root / "build/cli");
  fs::create_directories(root / "src/data");
  std::ofstream(root / "usr/share/kavrel/win.ini") << "[KVR]\n";
  std::ofstream(root / "src/data/win.ini") << "[KVR]\n";
  const std::string source = (root / "src/data/win.ini").string();
  const std::string build = (root / "build").string();
  EXPECT_EQ(kvr::host::StartingProfileFor((root / "usr/bin").string(), build, source),
            (root / "usr/share/kavrel/win.ini").string());
  EXPECT_EQ(kvr::host::StartingProfileFor((root / "build/cli").string(), build, source), source);
  EXPECT_EQ(kvr::host::StartingProfileFor((root / "opt/bin").string(), build, source), "")
      << "an install without one does not read the source tree";
  EXPECT_EQ(kvr::host::StartingProfileFor((root / "build/cli").string(), build, (root / "none.ini").string()), "");
  fs::remove_all(root);
}

}  // namespace
