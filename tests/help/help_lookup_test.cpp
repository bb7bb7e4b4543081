#include "platform/help/help_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "tests/platform/scratch_env.h"

namespace kvr::help {
namespace {

class HelpLookupTest : public kvr::scratch::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    dirs_.program = Under("bin");
    dirs_.installed = Under("share/kavrel/help");
    dirs_.buildTree = Under("src/resources/help");
    dirs_.current = Under("cwd");
    for (const std::string* dir : {&dirs_.program, &dirs_.installed, &dirs_.buildTree, &dirs_.current}) {
      std::filesystem::create_directories(*dir);
    }
  }

  void Put(const std::string& dir, const std::string& name) {
    kvr::scratch::WriteWholeFile(std::filesystem::path(dir) / name, "@title " + dir + "\n");
  }

  HelpSearchDirs dirs_;
};

TEST_F(HelpLookupTest, BareNameSearchesProgramThenDataThenBuildTreeThenCurrentDirectory) {
  for (const std::string* dir : {&dirs_.program, &dirs_.installed, &dirs_.buildTree, &dirs_.current}) {
    Put(*dir, "kvr_strt.hlp");
  }
  // Each file taken away uncovers the next place in the order.
  for (const std::string* dir : {&dirs_.program, &dirs_.installed, &dirs_.buildTree, &dirs_.current}) {
    const HelpLocation where = LocateHelpFile("kvr_strt.hlp", dirs_);
    EXPECT_EQ(where.path, *dir + "/kvr_strt.hlp");
    EXPECT_EQ(where.fileName, "kvr_strt.hlp");
    std::filesystem::remove(*dir + "/kvr_strt.hlp");
  }
  const HelpLocation none = LocateHelpFile("kvr_strt.hlp", dirs_);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.searched,
            (std::vector<std::string>{dirs_.program, dirs_.installed, dirs_.buildTree, dirs_.current}));
}

TEST_F(HelpLookupTest, EmptyPlacesAreSkipped) {
  dirs_.installed.clear();
  dirs_.buildTree.clear();
  Put(dirs_.current, "WINHELP.HLP");
  const HelpLocation where = LocateHelpFile("WINHELP.HLP", dirs_);
  EXPECT_EQ(where.path, dirs_.current + "/WINHELP.HLP");
  EXPECT_EQ(where.searched, (std::vector<std::string>{dirs_.program, dirs_.current}));
}

TEST_F(HelpLookupTest, NamesMatchWithoutRegardToCaseButTheExactNameWins) {
  Put(dirs_.installed, "kvr.hlp");
  EXPECT_EQ(LocateHelpFile("KVR.HLP", dirs_).path, dirs_.installed + "/kvr.hlp");

  Put(dirs_.installed, "KVR.HLP");
  EXPECT_EQ(LocateHelpFile("kvr.hlp", dirs_).path, dirs_.installed + "/kvr.hlp");
  EXPECT_EQ(LocateHelpFile("KVR.HLP", dirs_).path, dirs_.installed + "/KVR.HLP");
  // Two names that differ only in case: the first in byte order.
  EXPECT_EQ(LocateHelpFile("Kvr.Hlp", dirs_).path, dirs_.installed + "/KVR.HLP");
  // An earlier place still wins over a later one, whatever the case.
  Put(dirs_.program, "Kvr.hlp");
  EXPECT_EQ(LocateHelpFile("KVR.HLP", dirs_).path, dirs_.program + "/Kvr.hlp");
}

TEST_F(HelpLookupTest, DirectoryWithTheNameIsNotAHelpFile) {
  std::filesystem::create_directories(dirs_.program + "/KVR.HLP");
  Put(dirs_.current, "KVR.HLP");
  EXPECT_EQ(LocateHelpFile("KVR.HLP", dirs_).path, dirs_.current + "/KVR.HLP");
}

TEST_F(HelpLookupTest, PathWithDirectoryIsTakenAsItIsAndElseSearchedByName) {
  const std::string elsewhere = Under("elsewhere");
  std::filesystem::create_directories(elsewhere);
  Put(elsewhere, "kvr.hlp");
  Put(dirs_.program, "KVR.HLP");

  // The main help's path comes in DOS form: the program's directory and KVR.HLP.
  const std::string dosPath = kvr::dos::FromHost(elsewhere + "/KVR.HLP");
  ASSERT_FALSE(dosPath.empty());
  ASSERT_NE(dosPath.find('\\'), std::string::npos);
  HelpLocation where = LocateHelpFile(dosPath.c_str(), dirs_);
  EXPECT_EQ(where.path, elsewhere + "/kvr.hlp");

  // Nothing at the path given: the name is searched for as a bare one.
  std::filesystem::remove(elsewhere + "/kvr.hlp");
  where = LocateHelpFile(dosPath.c_str(), dirs_);
  EXPECT_EQ(where.path, dirs_.program + "/KVR.HLP");
  EXPECT_EQ(where.fileName, "KVR.HLP");
  ASSERT_FALSE(where.searched.empty());
  EXPECT_EQ(where.searched.front(), elsewhere);

  const std::string missingDir = kvr::dos::FromHost(Under("gone/deeper")) + "\\KVR.HLP";
  EXPECT_EQ(LocateHelpFile(missingDir.c_str(), dirs_).path, dirs_.program + "/KVR.HLP");
  // A host path works as well.
  EXPECT_EQ(LocateHelpFile((Under("gone") + "/KVR.HLP").c_str(), dirs_).path, dirs_.program + "/KVR.HLP");
}

TEST_F(HelpLookupTest, NoNameFindsNothing) {
  Put(dirs_.program, "KVR.HLP");
  EXPECT_EQ(LocateHelpFile("", dirs_).path, "");
  EXPECT_EQ(LocateHelpFile(nullptr, dirs_).path, "");
  EXPECT_EQ(LocateHelpFile("C:\\", dirs_).path, "");
  EXPECT_EQ(LocateHelpFile("..", dirs_).path, "");
}

TEST(HelpSearchDirsFor, TheInstallsHelpIsBesideBinAndTheSourceTreeOnlyServesItsBuildTree) {
  const std::string source = "/src/kavrel/resources/help";
  const struct {
    const char* program;
    const char* build;
    const char* installed;
    const char* buildTree;
  } cases[] = {
      {"/usr/bin", "/src/kavrel/build", "/usr/share/kavrel/help", ""},
      {"/tmp/root/usr/bin", "/src/kavrel/build", "/tmp/root/usr/share/kavrel/help", ""},
      {"/src/kavrel/build/shell", "/src/kavrel/build", "/src/kavrel/build/share/kavrel/help", source.c_str()},
      {"/src/kavrel/build", "/src/kavrel/build", "/src/kavrel/share/kavrel/help", source.c_str()},
      // A sibling whose name only begins like the build tree is not inside it.
      {"/src/kavrel/build-asan/shell", "/src/kavrel/build", "/src/kavrel/build-asan/share/kavrel/help", ""},
      {"/src/kavrel/build/shell", "", "/src/kavrel/build/share/kavrel/help", ""},
      {"", "/src/kavrel/build", "", ""},
  };
  for (const auto& c : cases) {
    const HelpSearchDirs dirs = SearchDirsFor(c.program, c.build, source, "/home/ann");
    EXPECT_EQ(dirs.program, c.program);
    EXPECT_EQ(dirs.installed, c.installed) << c.program;
    EXPECT_EQ(dirs.buildTree, c.buildTree) << c.program << " built in " << c.build;
    EXPECT_EQ(dirs.current, "/home/ann");
  }
}

TEST(HelpSearchDirsNow, ProgramAndCurrentDirectoryAreTheRealOnes) {
  const HelpSearchDirs dirs = CurrentSearchDirs();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dirs.program) / "help_tests"));
  EXPECT_EQ(dirs.current, std::filesystem::current_path().string());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dirs.buildTree) / "KVR.HLP")) << dirs.buildTree;
  // The install's help lies beside the program's directory, not at a prefix
  // fixed when it was built.
  EXPECT_EQ(dirs.installed, std::filesystem::path(dirs.program).parent_path().string() + "/share/kavrel/help");
}

}  // namespace
}  // namespace kvr::help
