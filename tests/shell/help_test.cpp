#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/help.h"
#include "platform/help/help_file.h"
#include "platform/help_test_support.h"
#include "resources/kvr.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "common/shell_state.h"
#include "shell_fixture.h"
#include "store/folder.h"

namespace kvr::testing {
namespace {

using kvr::test::RecordedHelpRequest;

class HelpTest : public ShellTest {
 protected:
  // The program's directory in DOS form, with its trailing backslash.
  static std::string ProgramDirectory() {
    char module[256];
    GetModuleFileName(kvr::ui::Instance(), module, sizeof module);
    std::string path = module;
    return path.substr(0, path.rfind('\\') + 1);
  }
  const RecordedHelpRequest& Last() const { return help_->requests().back(); }
};

// Getting Started opens at the first start (the one that writes the starting
// profile), then only while its "Show at start" box is ticked, whatever the
// command line; a profile of the user's own that never ticked it opens none.
TEST_F(HelpTest, StartUpHelpOpensAtTheFirstStartAndWhileShowAtStartIsTicked) {
  const auto startHelp = [this] {
    for (const RecordedHelpRequest& r : help_->requests())
      if (r.file == "kvr_strt.hlp" && r.command == HELP_INDEX && r.owner == window_) return true;
    return false;
  };
  struct Step {
    const char* commandLine;
    int tick;  // the box clicked to this state before the program ends; -1: left alone
    bool shown;
  } steps[] = {
      {"", -1, true},             // the first start
      {"MISSING.KVR", -1, false}, // later ones
      {"", 1, false},             // ticked...
      {"MISSING.KVR", -1, true},  // ...it opens at every start
      {"", 0, true},              // unticked...
      {"", -1, false},
  };
  ASSERT_FALSE(Exists(Path("win.ini")));
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("\"") + step.commandLine + "\" " + ProfileText());
    help_->Clear();
    ASSERT_NE(Start(step.commandLine), 0);
    EXPECT_EQ(startHelp(), step.shown);
    EXPECT_EQ(std::string(g_help.mainHelp), ProgramDirectory() + "KVR.HLP");
    if (step.tick >= 0) ShowAtStartChanged(step.tick == 1);
    ASSERT_TRUE(Choose(IDM_EXIT));
    UnregisterClass("kvr", kvr::ui::Instance());
  }
  SetProfile("[KVR]\nSETTINGS=1\n");
  help_->Clear();
  ASSERT_NE(Start(), 0);
  EXPECT_FALSE(startHelp());
}

TEST_F(HelpTest, F1ShowsTheMainHelpFromTheProgramsDirectoryWhateverTheCurrentOne) {
  ASSERT_NE(Start(), 0);
  ASSERT_EQ(chdir("/"), 0);
  kvr::test::PressKey(window_, VK_F1);
  kvr::test::PumpMessages();
  EXPECT_EQ(Last().file, ProgramDirectory() + "KVR.HLP");
  EXPECT_EQ(Last().command, HELP_INDEX);
  EXPECT_EQ(Last().owner, window_);
}

TEST_F(HelpTest, HelpModeShowsACommandsTopicInsteadOfRunningIt) {
  MakeFolder("F.KVR", 2);
  ASSERT_NE(Start("F.KVR"), 0);
  kvr::test::PressKey(window_, VK_F1, true);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_help.helpMode, 1);
  EXPECT_EQ(kvr::test::CursorShowing(), g_help.cursor);
  ASSERT_TRUE(Choose(IDM_CLOSE));
  EXPECT_EQ(Last().command, HELP_CONTEXT);
  EXPECT_EQ(Last().data, 13u);
  EXPECT_EQ(Last().file, ProgramDirectory() + "KVR.HLP");
  EXPECT_TRUE(g_folder.open) << "the command did not run";
  EXPECT_EQ(g_help.helpMode, 0);

  // Print has a topic too (14); Delete has none and its dialog never opens.
  kvr::test::PressKey(window_, VK_F1, true);
  ASSERT_TRUE(Choose(IDM_PRINT));
  EXPECT_EQ(Last().data, 14u);
  kvr::test::PressKey(window_, VK_F1, true);
  ASSERT_TRUE(Choose(IDM_DELETE));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Help not available"});
  EXPECT_EQ(boxes_->boxes()[0].flags, MB_OK);
  EXPECT_TRUE(ui_->dialogs().empty());
  EXPECT_EQ(g_help.helpMode, 0);
}

TEST_F(HelpTest, EscapeLeavesHelpModeAndTheNextCommandRuns) {
  MakeFolder("F.KVR", 2);
  ASSERT_NE(Start("F.KVR"), 0);
  kvr::test::PressKey(window_, VK_F1, true);
  kvr::test::PumpMessages();
  kvr::test::PressKey(window_, VK_ESCAPE);
  kvr::test::PumpMessages();
  EXPECT_EQ(g_help.helpMode, 0);
  EXPECT_EQ(kvr::test::CursorShowing(), LoadCursor(0, IDC_ARROW))
      << "wait " << LoadCursor(0, IDC_WAIT) << " help " << g_help.cursor;
  ASSERT_TRUE(Choose(IDM_CLOSE));
  EXPECT_FALSE(g_folder.open);
}

TEST_F(HelpTest, EveryContextNumberHasATopicInTheMainHelp) {
  std::ifstream in(std::string(KVR_SOURCE_DIR) + "/resources/help/KVR.HLP");
  std::stringstream text;
  text << in.rdbuf();
  const auto parsed = kvr::help::ParseHelpFile(text.str());
  ASSERT_TRUE(parsed.file.has_value());
  for (UINT command : {IDM_NEW, IDM_OPEN, IDM_CLOSE, IDM_PRINT, IDM_SETTINGS, IDM_EXIT, IDM_ABOUT, IDM_SEARCH,
                       IDM_EXTRACT, IDM_ADD, IDM_VIEW}) {
    const DWORD context = HelpContextOf(command);
    ASSERT_NE(context, 0u) << command;
    EXPECT_NE(parsed.file->FindByContext(context), nullptr) << "context " << context;
  }
  for (UINT command : {IDM_DELETE, IDM_HELPINDEX, IDM_USINGHELP}) EXPECT_EQ(HelpContextOf(command), 0u);
}

TEST_F(HelpTest, DialogsAnswerF1ShiftF1AndEscapeThroughTheHook) {
  ASSERT_NE(Start(), 0);
  help_->Clear();
  ui_->When("NEWBOX")
      .Key(VK_F1)
      .Look([&](HWND d) {
        ASSERT_FALSE(help_->requests().empty());
        EXPECT_EQ(Last().command, HELP_INDEX);
        EXPECT_EQ(Last().file, ProgramDirectory() + "KVR.HLP");
        EXPECT_EQ(Last().owner, GetDlgItem(d, IDC_NEW_NAME)) << "the control with the focus";
        EXPECT_TRUE(IsWindow(d));
      })
      .Key(VK_F1, true)
      .Look([](HWND) { EXPECT_EQ(g_help.helpMode, 1); })
      .Key(VK_ESCAPE)
      .Look([](HWND d) {
        EXPECT_EQ(g_help.helpMode, 0);
        EXPECT_TRUE(IsWindow(d)) << "the first Escape only leaves help mode";
      })
      .Key(VK_ESCAPE);
  ASSERT_TRUE(Choose(IDM_NEW));
  ASSERT_EQ(ui_->dialogs().size(), 1u);
  EXPECT_TRUE(ui_->dialogs()[0].ended);
  EXPECT_FALSE(ui_->dialogs()[0].abandoned);
  EXPECT_EQ(g_dialogs.confirmed, 0);
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(HelpTest, AboutBoxShowsTheVersionAndTheReleaseNotes) {
  ASSERT_NE(Start(), 0);
  help_->Clear();
  ui_->When("ABOUTBOX")
      .Look([](HWND d) {
        char text[64];
        GetWindowText(d, text, sizeof text);
        EXPECT_STREQ(text, "About KVR");
        GetDlgItemText(d, IDC_ABOUT_VERSION, text, sizeof text);
        EXPECT_STREQ(text, "Version 2.17");
      })
      // The "New" button shares its number with the name line, so a click is
      // delivered as the button sends it.
      .Look([](HWND d) { SendMessage(d, WM_COMMAND, IDC_ABOUT_NEW, MAKELONG(0, BN_CLICKED)); })
      .Look([&](HWND d) {
        ASSERT_FALSE(help_->requests().empty());
        EXPECT_EQ(Last().file, ProgramDirectory() + "KVRNOTES.HLP");
        EXPECT_EQ(Last().command, HELP_INDEX);
        EXPECT_TRUE(IsWindow(d));
      })
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_ABOUT));
  EXPECT_EQ(Last().file, ProgramDirectory() + "KVRNOTES.HLP");
  EXPECT_EQ(Last().command, HELP_QUIT);
  EXPECT_EQ(g_help.helpOpen, 0);
  ASSERT_EQ(ui_->dialogs().size(), 1u);
  EXPECT_TRUE(ui_->dialogs()[0].ended);
}

TEST_F(HelpTest, HelpMenuCommands) {
  ASSERT_NE(Start(), 0);
  ASSERT_TRUE(Choose(IDM_USINGHELP));
  EXPECT_EQ(Last().file, "WINHELP.HLP");
  EXPECT_EQ(Last().command, HELP_INDEX);
  ASSERT_TRUE(Choose(IDM_HELPINDEX));
  EXPECT_EQ(Last().file, ProgramDirectory() + "KVR.HLP");
  EXPECT_EQ(Last().command, HELP_INDEX);
}

TEST_F(HelpTest, ShutdownTellsHelpToQuitAndRemovesTheHook) {
  ASSERT_NE(Start(), 0);
  ASSERT_TRUE(Choose(IDM_USINGHELP));
  ASSERT_TRUE(Choose(IDM_EXIT));
  EXPECT_EQ(Last().command, HELP_QUIT);
  EXPECT_EQ(Last().file, "WINHELP.HLP");
  EXPECT_EQ(Last().owner, window_);
  EXPECT_EQ(g_help.hook, 0);
  EXPECT_TRUE(boxes_->texts().empty()) << "the hook came off";
}

}  // namespace
}  // namespace kvr::testing
