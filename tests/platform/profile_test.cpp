#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "scratch_env.h"

namespace {

using kvr::scratch::ScopedEnv;
namespace fs = std::filesystem;

class ProfileTest : public kvr::scratch::ScratchTest {
 protected:
  std::string Get(const char* section, const char* key, const char* def = "<none>", int size = 256) {
    char out[256];
    const int n = GetProfileString(section, key, def, out, size);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
  }
};

TEST_F(ProfileTest, LookupIgnoresCaseAndTrimsBlanks) {
  WriteProfile(
      "; settings of the filing program\r\n"
      "[windows]\r\n"
      "device=Office Printer,PSCRIPT,LPT1:\r\n"
      "\r\n"
      "[ KVR ]\r\n"
      "  DefaultPath =  C:\\DOCS\\LETTERS  \r\n"
      "extexsion=.DOC\r\n"
      "empty=\r\n"
      "[S\xC3\xA9"
      "curit\xC3\xA9]\r\n"
      "Cl\xC3\xA9=oui\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"KVR", "DefaultPath", "C:\\DOCS\\LETTERS"},
      {"kvr", "DEFAULTPATH", "C:\\DOCS\\LETTERS"},
      {"Kvr", "ExtExsion", ".DOC"},
      {"KVR", "empty", ""},
      {"KVR", "device", "<none>"},  // keys belong to their own section only
      {"Windows", "DEVICE", "Office Printer,PSCRIPT,LPT1:"},
      {"S\xC9"
       "CURIT\xC9",
       "CL\xC9", "oui"},  // case folding covers accented letters
      {"Colors", "Window", "<none>"},  // a section the file does not hold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << " / " << c.key;
  }
}

TEST_F(ProfileTest, LongStringsAreCutToRoomLessOne) {
  WriteProfile("[KVR]\nDefaultSpecs=*.DOCUMENTS\n");
  EXPECT_EQ(Get("KVR", "DefaultSpecs", "", 5), "*.DO");
  EXPECT_EQ(Get("KVR", "DefaultSpecs", "", 1), "");
  EXPECT_EQ(Get("KVR", "DefaultSpecs", "", 12), "*.DOCUMENTS");
  EXPECT_EQ(Get("KVR", "missing", "LONGDEFAULT", 5), "LONG") << "the default is cut too";

  char untouched[4] = "xyz";
  EXPECT_EQ(GetProfileString("KVR", "DefaultSpecs", "", untouched, 0), 0);
  EXPECT_STREQ(untouched, "xyz");
}

TEST_F(ProfileTest, ANulInTheFileEndsTheValueAndTheCount) {
  // Found by the profile fuzz target: the count ran on past the NUL.
  WriteProfile(std::string("[KVR]\nDefaultFolder=C:\\\0home\\MAIL.KVR\n", 38));
  char out[64];
  EXPECT_EQ(GetProfileString("KVR", "DefaultFolder", "", out, sizeof out), 3);
  EXPECT_STREQ(out, "C:\\");
}

TEST_F(ProfileTest, AStrayCarriageReturnIsNoPartOfAValueBeforeOrAfterARewrite) {
  // Found by the profile fuzz target: LF line ends, one line ending CR CR LF;
  // writing another key rewrote that line and so changed its value.
  WriteProfile("[KVR]\nSETTINGS=7\n[Drives]\nC=/srv\r\r\n");
  EXPECT_EQ(Get("Drives", "C"), "/srv");
  ASSERT_TRUE(WriteProfileString("KVR", "DefaultFolder", "MAIL.KVR"));
  EXPECT_EQ(Get("Drives", "C"), "/srv");
  EXPECT_EQ(Get("KVR", "DefaultFolder"), "MAIL.KVR");
}

TEST_F(ProfileTest, AbsentFileIsAnEmptyProfile) {
  EXPECT_EQ(Get("KVR", "DefaultFolder", "none"), "none");
  EXPECT_EQ(GetProfileInt("KVR", "SETTINGS", 65535), 65535u);
  EXPECT_FALSE(fs::exists(ProfilePath())) << "reading must not create the file";
}

TEST_F(ProfileTest, IntegersParseLikeTheSystem) {
  struct Case {
    const char* value;
    UINT expected;
  } cases[] = {
      {"65535", 65535u}, {"  42", 42u}, {"+7", 7u},  {"-1", 0xFFFFFFFFu}, {"12abc", 12u},
      {"abc", 0u},       {"", 0u},      {"- 5", 0u}, {"0x10", 0u},        {"007", 7u},
  };
  for (const Case& c : cases) {
    WriteProfile(std::string("[KVR]\nSETTINGS=") + c.value + "\n");
    EXPECT_EQ(GetProfileInt("KVR", "settings", 99), c.expected) << '"' << c.value << '"';
  }
  EXPECT_EQ(GetProfileInt("KVR", "missing", 65535), 65535u);
  EXPECT_EQ(GetProfileInt("KVR", "missing", -1), 0xFFFFFFFFu);
}

const char kOriginal[] =
    "; kept\n"
    "[windows]\n"
    "device=Office Printer,PSCRIPT,LPT1:\n"
    "\n"
    "[KVR]\n"
    "; the option word\n"
    "Settings = 65535\n"
    "DefaultPath=C:\\DOCS\n"
    "\n"
    "[Extensions]\n"
    "doc=winword.exe ^.doc\n";

TEST_F(ProfileTest, WriteReplacesTheValueInPlaceAndKeepsEverythingElse) {
  WriteProfile(kOriginal);
  ASSERT_TRUE(WriteProfileString("kvr", "SETTINGS", "4095"));
  EXPECT_EQ(ProfileText(),
            "; kept\n"
            "[windows]\n"
            "device=Office Printer,PSCRIPT,LPT1:\n"
            "\n"
            "[KVR]\n"
            "; the option word\n"
            "Settings=4095\n"
            "DefaultPath=C:\\DOCS\n"
            "\n"
            "[Extensions]\n"
            "doc=winword.exe ^.doc\n");
  EXPECT_EQ(GetProfileInt("KVR", "SETTINGS", 0), 4095u);
}

TEST_F(ProfileTest, WriteAppendsANewKeyAtTheEndOfItsSection) {
  WriteProfile(kOriginal);
  ASSERT_TRUE(WriteProfileString("KVR", "DefaultFolder", "C:\\DOCS\\MAIL.KVR"));
  EXPECT_EQ(ProfileText(),
            "; kept\n"
            "[windows]\n"
            "device=Office Printer,PSCRIPT,LPT1:\n"
            "\n"
            "[KVR]\n"
            "; the option word\n"
            "Settings = 65535\n"
            "DefaultPath=C:\\DOCS\n"
            "DefaultFolder=C:\\DOCS\\MAIL.KVR\n"
            "\n"
            "[Extensions]\n"
            "doc=winword.exe ^.doc\n");
}

TEST_F(ProfileTest, WriteAddsAMissingSectionAtTheEnd) {
  WriteProfile(kOriginal);
  ASSERT_TRUE(WriteProfileString("Labels", "A", "ARCHIVE1"));
  EXPECT_EQ(ProfileText(), std::string(kOriginal) + "\n[Labels]\nA=ARCHIVE1\n");
}

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
  WriteProfile(kOriginal);
  ASSERT_TRUE(WriteProfileString("KVR", "defaultpath", nullptr));
  EXPECT_EQ(Get("KVR", "DefaultPath"), "<none>");
  EXPECT_EQ(Get("KVR", "Settings"), "65535");
  ASSERT_TRUE(WriteProfileString("Extensions", nullptr, nullptr));
  EXPECT_EQ(ProfileText(),
            "; kept\n"
            "[windows]\n"
            "device=Office Printer,PSCRIPT,LPT1:\n"
            "\n"
            "[KVR]\n"
            "; the option word\n"
            "Settings = 65535\n"
            "\n");
}

TEST_F(ProfileTest, DeletingWhatIsAbsentCreatesNoFile) {
  EXPECT_TRUE(WriteProfileString("KVR", "DefaultFolder", nullptr));
  EXPECT_FALSE(fs::exists(ProfilePath()));
}

TEST_F(ProfileTest, CrLfFilesStayCrLf) {
  WriteProfile("[KVR]\r\nA=1\r\n");
  ASSERT_TRUE(WriteProfileString("KVR", "B", "2"));
  EXPECT_EQ(ProfileText(), "[KVR]\r\nA=1\r\nB=2\r\n");
}

TEST_F(ProfileTest, WriteIsAtomicAndKeepsTheFileMode) {
  WriteProfile(kOriginal);
  ASSERT_EQ(chmod(ProfilePath().c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString("KVR", "DefaultPath", "C:\\NEW"));
  ASSERT_TRUE(WriteProfileString("KVR", "DefaultFolder", "C:\\NEW\\A.KVR"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"win.ini"}) << "no temporary file may stay behind";
  struct stat st;
  ASSERT_EQ(stat(ProfilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileTest, WriteCreatesMissingDirectories) {
  const std::string nested = Under("config/kavrel/win.ini");
  ScopedEnv env("KVR_PROFILE", nested.c_str());
  ASSERT_TRUE(WriteProfileString("KVR", "SETTINGS", "1"));
  EXPECT_EQ(kvr::scratch::ReadWholeFile(nested), "[KVR]\nSETTINGS=1\n");
}

TEST_F(ProfileTest, FailedWritesReportFalseAndChangeNothing) {
  // A file where the directory should be.
  kvr::scratch::WriteWholeFile(Under("plainfile"), "x");
  {
    ScopedEnv env("KVR_PROFILE", Under("plainfile/win.ini").c_str());
    EXPECT_FALSE(WriteProfileString("KVR", "SETTINGS", "1"));
  }
  // A profile that exists but cannot be read must not be replaced by a new one.
  fs::create_directories(Under("adirectory"));
  {
    ScopedEnv env("KVR_PROFILE", Under("adirectory").c_str());
    EXPECT_FALSE(WriteProfileString("KVR", "SETTINGS", "1"));
    EXPECT_TRUE(fs::is_directory(Under("adirectory")));
  }
  // A line break would plant a line of its own in the file.
  WriteProfile(kOriginal);
  EXPECT_FALSE(WriteProfileString("KVR", "DefaultPath", "C:\\X\n[Evil]\nkey=1"));
  EXPECT_EQ(ProfileText(), kOriginal);
}

TEST_F(ProfileTest, FileFollowsTheEnvironment) {
  {
    ScopedEnv noProfile("KVR_PROFILE", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", Under("xdg").c_str());
    EXPECT_EQ(kvr::profile::FilePath(), Under("xdg/kavrel/win.ini"));
    ASSERT_TRUE(WriteProfileString("KVR", "SETTINGS", "7"));
    EXPECT_TRUE(fs::exists(Under("xdg/kavrel/win.ini")));
    EXPECT_EQ(GetProfileInt("KVR", "SETTINGS", 0), 7u);
  }
  {
    ScopedEnv noProfile("KVR_PROFILE", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
    ScopedEnv home("HOME", Under("home").c_str());
    EXPECT_EQ(kvr::profile::FilePath(), Under("home/.config/kavrel/win.ini"));
  }
  {
    ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv profile("KVR_PROFILE", Under("elsewhere.ini").c_str());
    EXPECT_EQ(kvr::profile::FilePath(), Under("elsewhere.ini"));
    EXPECT_EQ(GetProfileInt("KVR", "SETTINGS", 3), 3u) << "a different file, without the key";
  }
}

TEST_F(ProfileTest, TextIsWindows1252InsideAndUtf8InTheFile) {
  // "C:\RÉSUMÉ€" in the code page.
  ASSERT_TRUE(WriteProfileString("KVR", "DefaultPath", "C:\\R\xC9SUM\xC9\x80"));
  EXPECT_EQ(ProfileText(), "[KVR]\nDefaultPath=C:\\R\xC3\x89SUM\xC3\x89\xE2\x82\xAC\n");
  EXPECT_EQ(Get("KVR", "DefaultPath"), "C:\\R\xC9SUM\xC9\x80");

  // A character the code page lacks (an omega) reads as '?'.
  WriteProfile("[KVR]\nDefaultPath=C:\\\xCE\xA9\n");
  EXPECT_EQ(Get("KVR", "DefaultPath"), "C:\\?");
}

TEST_F(ProfileTest, TheStartingProfileIsCopiedOnlyWhereThereIsNone) {
  const std::string starting = Under("share/win.ini");
  kvr::scratch::WriteWholeFile(starting, "[KVR]\nSETTINGS=57215\n");
  // A profile in a configuration directory that does not exist yet.
  const std::string fresh = Under("home/.config/kavrel/win.ini");
  ScopedEnv profile("KVR_PROFILE", fresh.c_str());
  EXPECT_FALSE(kvr::profile::InstallStartingProfile(Under("share/none.ini"))) << "nothing to copy";
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_TRUE(kvr::profile::InstallStartingProfile(starting));
  EXPECT_EQ(kvr::scratch::ReadWholeFile(fresh), "[KVR]\nSETTINGS=57215\n");
  EXPECT_EQ(GetProfileInt("KVR", "SETTINGS", -1), 57215u);
  EXPECT_EQ(fs::status(Under("home/.config/kavrel")).permissions() & fs::perms::all, fs::perms::owner_all);

  // Never over a profile, not even an empty one or a link to nowhere.
  kvr::scratch::WriteWholeFile(fresh, "");
  EXPECT_FALSE(kvr::profile::InstallStartingProfile(starting));
  EXPECT_EQ(kvr::scratch::ReadWholeFile(fresh), "");
  fs::remove(fresh);
  fs::create_symlink(Under("elsewhere.ini"), fresh);
  EXPECT_FALSE(kvr::profile::InstallStartingProfile(starting));
  EXPECT_FALSE(fs::exists(Under("elsewhere.ini")));
  // Only a file of profile size is copied.
  fs::remove(fresh);
  EXPECT_FALSE(kvr::profile::InstallStartingProfile(Under("share")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fresh)));
  EXPECT_EQ(std::distance(fs::directory_iterator(Under("home/.config/kavrel")), fs::directory_iterator()), 0)
      << "no temporary file is left";
}

}  // namespace
