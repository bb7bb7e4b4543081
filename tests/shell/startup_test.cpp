#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dos.h"
#include "platform/profile.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "shell_fixture.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::testing {
namespace {

class StartupTest : public ShellTest {};

TEST_F(StartupTest, CommandLineFolderOpensAndBecomesTheDefault) {
  MakeFolder("MAIL.KVR", 3);
  SetProfile("[KVR]\nDefaultFolder=OTHER.KVR\n");
  const std::string path = Path("MAIL.KVR");  // a host path, as a file manager passes it
  ASSERT_NE(Start(path), 0);
  EXPECT_EQ(Caption(), "Kavrel - " + path);
  EXPECT_TRUE(g_folder.open);
  EXPECT_EQ(g_documentList.count, 3);
  char value[128];
  GetProfileString("KVR", "DefaultFolder", "", value, sizeof value);
  EXPECT_EQ(std::string(value), path);
  EXPECT_TRUE(boxes_->texts().empty());
  const auto texts = PaintedTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1].substr(0, 8), "       1");
  EXPECT_EQ(g_shell.selectedIndex, -1);
}

// A folder named relative to the directory Kavrel started in is remembered
// whole, so that the next start, from anywhere (a desktop launcher starts in
// the home directory), opens it.
TEST_F(StartupTest, ARelativeCommandLineFolderIsRememberedWhole) {
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0755), 0);
  MakeFolder("SUB/MAIL.KVR", 3);
  for (const char* typed : {"SUB/MAIL.KVR", "SUB\\MAIL.KVR"}) {
    ASSERT_EQ(chdir(Path("").c_str()), 0);
    ASSERT_NE(Start(typed), 0) << typed;
    EXPECT_EQ(Caption(), std::string("Kavrel - ") + typed) << "the caption shows it as typed";
    char value[128];
    GetProfileString("KVR", "DefaultFolder", "", value, sizeof value);
    EXPECT_EQ(std::string(value), kvr::dos::FromHost(Path("SUB/MAIL.KVR"))) << typed;

    EndProgram();
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_NE(Start(), 0);
    EXPECT_TRUE(g_folder.open) << typed;
    EXPECT_EQ(g_documentList.count, 3) << typed;
    EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
    EndProgram();
  }
}

TEST_F(StartupTest, MissingCommandLineFolderIsReportedAndTheDefaultIsNotTried) {
  MakeFolder("OTHER.KVR", 1);
  SetProfile("[KVR]\nDefaultFolder=OTHER.KVR\n");
  const std::string before = ProfileText();
  ASSERT_NE(Start("NOSUCH.KVR"), 0);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open failed for file NOSUCH.KVR"});
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel");
  EXPECT_EQ(ProfileText(), before);
  EXPECT_FALSE(Exists(Path("NOSUCH.KVR")));
}

TEST_F(StartupTest, ACommandLineFolderTooLongToHoldIsRefusedNotCut) {
  // The first 127 characters name a folder that exists: a cut would open it.
  const std::string name = std::string(123, 'L') + ".KVR";
  MakeFolder(name, 1);
  SetProfile("[KVR]\nDefaultFolder=OTHER.KVR\n");
  const std::string before = ProfileText();
  const std::string typed = name + "X.KVR";
  ASSERT_NE(Start(typed), 0);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Folder name too long - " + typed});
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel");
  EXPECT_EQ(ProfileText(), before);
}

TEST(CommandTail, ArgumentsAreJoinedAndANameTheCharacterSetCannotCarryIsRefused) {
  struct Case {
    std::vector<std::string> args;
    bool taken;
    std::string tail;  // Windows-1252
  } cases[] = {
      {{}, true, ""},
      {{"MAIL.KVR"}, true, "MAIL.KVR"},
      {{"/home/ann/My", "Mail.KVR"}, true, "/home/ann/My Mail.KVR"},
      {{"/home/ann/caf\xc3\xa9.KVR"}, true, "/home/ann/caf\xe9.KVR"},
      {{"/home/ann/\xe2\x98\x83.KVR"}, false, ""},
      {{"/home/ann/\xff.KVR"}, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("kavrel")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    std::string tail, refusal;
    EXPECT_EQ(CommandTailFromArguments(static_cast<int>(argv.size()), argv.data(), &tail, &refusal), c.taken)
        << (c.args.empty() ? "" : c.args[0]);
    if (c.taken) {
      EXPECT_EQ(tail, c.tail);
      EXPECT_TRUE(refusal.empty());
    } else {
      EXPECT_EQ(refusal.rfind("?Name cannot be used - /home/ann/", 0), 0u) << refusal;
    }
  }
}

TEST_F(StartupTest, DefaultFolderOpensWithoutWritingTheProfile) {
  MakeFolder("OTHER.KVR", 2);
  SetProfile("[KVR]\nDefaultFolder=OTHER.KVR\n; a comment to keep\n");
  const std::string before = ProfileText();
  ASSERT_NE(Start(), 0);
  EXPECT_EQ(Caption(), "Kavrel - OTHER.KVR");
  EXPECT_EQ(g_documentList.count, 2);
  EXPECT_EQ(ProfileText(), before);
}

TEST_F(StartupTest, NoFolderLeavesAGreyWindowWithoutScrollBars) {
  SetProfile("");  // a profile without SETTINGS: the program's own word
  ASSERT_NE(Start(), 0);
  EXPECT_EQ(Caption(), "Kavrel");
  EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_VERT));
  EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_HORZ));
  EXPECT_TRUE(PaintedTexts().empty());
  // A click on an empty window selects nothing.
  Click(5, 40);
  EXPECT_EQ(g_shell.selectedIndex, -1);
  EXPECT_EQ(g_settingsWord, 65535);
}

// A first start writes the profile the program comes with: every option on
// but External Volume and Delete Added File, so that a first Add files a copy.
TEST_F(StartupTest, TheFirstStartWritesTheStartingProfileAndNoLaterOneTouchesIt) {
  const std::string profile = Path("win.ini");
  ASSERT_FALSE(std::filesystem::exists(profile));
  ASSERT_NE(Start(), 0);
  const WORD starting = static_cast<WORD>(0xFFFF & ~(kExternalVolume | kDeleteAddedFile));
  EXPECT_EQ(g_settingsWord, starting);
  EXPECT_NE(ProfileText().find("\nSETTINGS=" + std::to_string(starting) + "\n"), std::string::npos) << ProfileText();
  EndProgram();

  // A second start reads it and writes nothing.
  const std::string written = ProfileText();
  const auto stamp = std::filesystem::last_write_time(profile);
  ASSERT_NE(Start(), 0);
  EXPECT_EQ(g_settingsWord, starting);
  EXPECT_EQ(ProfileText(), written);
  EXPECT_EQ(std::filesystem::last_write_time(profile), stamp);
  EndProgram();

  // The user's own profile stays, whatever it holds or lacks.
  for (const std::string& own : {std::string("[KVR]\nSETTINGS=1\n"), std::string("; empty\n"), std::string()}) {
    SetProfile(own);
    ASSERT_NE(Start(), 0);
    EXPECT_EQ(ProfileText(), own);
    EXPECT_EQ(g_settingsWord, own.find("SETTINGS=1") != std::string::npos ? 1 : 65535) << own;
    EndProgram();
  }
}

TEST_F(StartupTest, ASecondCopyIsRefused) {
  EXPECT_EQ(Start("", 1), 0);
  ASSERT_EQ(boxes_->boxes().size(), 1u);
  EXPECT_EQ(boxes_->boxes()[0].text, "KVR already running");
  EXPECT_EQ(boxes_->boxes()[0].owner, 0);
  EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);

  const std::string lock = Path("kavrel.lock");
  EXPECT_TRUE(ClaimSingleInstance(lock.c_str()));
  EXPECT_FALSE(ClaimSingleInstance(lock.c_str())) << "a second claim on the same lock fails";
}

// A second start says so and then brings the running copy's window forward,
// restored from the task bar, through the socket beside the single-copy lock.
TEST_F(StartupTest, ASecondStartBringsTheRunningWindowForward) {
  ASSERT_NE(Start(), 0);
  ShowWindow(window_, SW_MINIMIZE);
  kvr::test::PumpMessages();
  ASSERT_TRUE(kvr::test::LookOfFrame(window_).minimized);
  int exitCode = -1;
  EXPECT_EQ(StartKavrel(kvr::ui::Instance(), 1, "", SW_SHOWNORMAL, &exitCode), 0);
  ASSERT_EQ(boxes_->texts(), std::vector<std::string>{"KVR already running"});
  for (int i = 0; i < 200 && kvr::test::LookOfFrame(window_).minimized; ++i) {
    kvr::test::PumpMessages();
    usleep(5000);
  }
  EXPECT_FALSE(kvr::test::LookOfFrame(window_).minimized);
  EXPECT_TRUE(IsWindowVisible(window_));
}

// A folder named on a second start opens in the running copy once the box
// is answered, as Open Folder would open it: the folder that was open closed,
// the name whole (the running copy has a directory of its own) and remembered.
TEST_F(StartupTest, ASecondStartOpensTheFolderItNamesInTheRunningCopy) {
  MakeFolder("OLD.KVR", 1);
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0755), 0);
  MakeFolder("SUB/MAIL.KVR", 3);
  ASSERT_NE(Start("OLD.KVR"), 0);
  ASSERT_EQ(chdir(Path("SUB").c_str()), 0);  // where the second start is made
  int exitCode = -1;
  EXPECT_EQ(StartKavrel(kvr::ui::Instance(), 1, "MAIL", SW_SHOWNORMAL, &exitCode), 0);
  ASSERT_EQ(boxes_->texts(), std::vector<std::string>{"KVR already running"});
  ASSERT_EQ(chdir("/"), 0);
  const std::string whole = kvr::dos::FromHost(Path("SUB/MAIL.KVR"));
  for (int i = 0; i < 200 && Caption() != "Kavrel - " + whole; ++i) {
    kvr::test::PumpMessages();
    usleep(5000);
  }
  EXPECT_EQ(Caption(), "Kavrel - " + whole);
  EXPECT_EQ(g_documentList.count, 3);
  char value[128];
  GetProfileString("KVR", "DefaultFolder", "", value, sizeof value);
  EXPECT_EQ(std::string(value), whole);

  // A folder that does not open is reported, and leaves none open.
  boxes_->Clear();
  EXPECT_EQ(StartKavrel(kvr::ui::Instance(), 1, "/nowhere/NOSUCH.KVR", SW_SHOWNORMAL, &exitCode), 0);
  for (int i = 0; i < 200 && boxes_->texts().size() < 2; ++i) {
    kvr::test::PumpMessages();
    usleep(5000);
  }
  EXPECT_EQ(boxes_->texts(),
            (std::vector<std::string>{"KVR already running", "?Open failed for file /nowhere/NOSUCH.KVR"}));
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel");
}

// The command line takes a folder's name as Open Folder does: without an
// extension it gets the folder extension, unless a file has the name as it is.
TEST_F(StartupTest, TheCommandLineAddsTheFolderExtension) {
  MakeFolder("LETTERS.KVR", 2);
  MakeFolder("PLAIN", 1);
  ASSERT_EQ(mkdir(Path("V1.0").c_str(), 0755), 0);
  MakeFolder("V1.0/MAIL.KVR", 1);
  struct Case {
    std::string typed;
    std::string caption;  // empty: nothing opened
  } cases[] = {
      {"LETTERS", "Kavrel - LETTERS.KVR"},
      {Path("LETTERS"), "Kavrel - " + Path("LETTERS.KVR")},
      {"PLAIN", "Kavrel - PLAIN"},
      {"V1.0/MAIL", ""},  // the directory's dot counts, as in Open Folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(chdir(Path("").c_str()), 0);
    boxes_->Clear();
    ASSERT_NE(Start(c.typed), 0);
    EXPECT_EQ(g_folder.open, !c.caption.empty());
    EXPECT_EQ(Caption(), c.caption.empty() ? "Kavrel" : c.caption);
    EndProgram();
  }
}

TEST_F(StartupTest, ExitClosesTheFolderAndEndsTheLoop) {
  MakeFolder("MAIL.KVR", 1);
  ASSERT_NE(Start("MAIL.KVR"), 0);
  ASSERT_TRUE(g_folder.open);
  ASSERT_TRUE(Choose(700));
  EXPECT_FALSE(g_folder.open);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(kvr::test::PumpMessages()) << "the quit message ends the loop";
  // The folder's lock went with it.
  ASSERT_TRUE(OpenFolder("MAIL.KVR"));
}

TEST_F(StartupTest, TitleBarCloseRunsTheSameShutdown) {
  MakeFolder("MAIL.KVR", 1);
  ASSERT_NE(Start("MAIL.KVR"), 0);
  kvr::test::CloseFromTitleBar(window_);
  kvr::test::PumpMessages();
  EXPECT_FALSE(g_folder.open);
  EXPECT_FALSE(IsWindow(window_));
}

}  // namespace
}  // namespace kvr::testing
