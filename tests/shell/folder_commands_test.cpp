#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/profile.h"
#include "resources/kvr.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "shell_fixture.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::testing {
namespace {

using kvr::test::DialogScript;

class FolderCommandsTest : public ShellTest {
 protected:
  std::string Profile(const char* key) {
    char value[256];
    GetProfileString("KVR", key, "<none>", value, sizeof value);
    return value;
  }
};

TEST_F(FolderCommandsTest, NewFolderCreatesOpensAndRemembersIt) {
  MakeFolder("OLD.KVR", 3);
  ASSERT_NE(Start("OLD.KVR"), 0);
  g_shell.selectedIndex = 2;
  ui_->When("NEWBOX")
      .Look([](HWND d) {
        EXPECT_EQ(WindowText(d), "New Folder");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_NEW_NAME));
      })
      .Type(IDC_NEW_NAME, "LETTERS")
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_NEW));
  EXPECT_EQ(Caption(), "Kavrel - LETTERS.KVR");
  // Whole, so that a start from any directory opens it.
  EXPECT_EQ(Profile("DefaultFolder"), kvr::dos::FromHost(Path("LETTERS.KVR")));
  EXPECT_EQ(std::filesystem::file_size(Path("LETTERS.KVR")), 16644u);
  EXPECT_EQ(g_documentList.count, 0);
  // The list window starts afresh, as after Open Folder.
  EXPECT_EQ(g_shell.selectedIndex, 0);
  EXPECT_EQ(g_shell.verticalPosition, 0);
  EXPECT_EQ(PaintedTexts().size(), 1u) << "the heading alone";
}

TEST_F(FolderCommandsTest, NewFolderOnAnExistingNameClosesTheOldFolder) {
  MakeFolder("OLD.KVR", 3);
  WriteText(Path("TAKEN.KVR"), "x");
  ASSERT_NE(Start("OLD.KVR"), 0);
  const std::string before = ProfileText();
  ui_->When("NEWBOX").Type(IDC_NEW_NAME, "TAKEN").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_NEW));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open Failed, File already exits - TAKEN.KVR"});
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel");
  EXPECT_EQ(ProfileText(), before);
}

// A name with nothing before its extension is refused as DOS refuses it:
// no hidden ".KVR" is made.
TEST_F(FolderCommandsTest, NewFolderRefusesANameWithoutABase) {
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0755), 0);
  struct Case {
    const char* typed;
    const char* message;
    const char* host;  // what must not be created
  } cases[] = {
      {"", "?Open Failed for file - .KVR", ".KVR"},
      {".KVR", "?Open Failed for file - .KVR", ".KVR"},
      {"SUB\\", "?Open Failed for file - SUB\\.KVR", "SUB/.KVR"},
  };
  ASSERT_NE(Start(), 0);
  for (const Case& c : cases) {
    boxes_->Clear();
    ui_->When("NEWBOX").Type(IDC_NEW_NAME, c.typed).Click(IDD_OK);
    ASSERT_TRUE(Choose(IDM_NEW));
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{c.message}) << "typed '" << c.typed << "'";
    EXPECT_FALSE(Exists(Path(c.host))) << c.typed;
    EXPECT_FALSE(g_folder.open);
    EXPECT_EQ(Profile("DefaultFolder"), "<none>");
  }
}

// A character the program's character set cannot carry is not taken into the
// name (the field beeps), so no file is made with '?' in its place.
TEST_F(FolderCommandsTest, NewFolderTakesOnlyCharactersItsNamesCarry) {
  ASSERT_NE(Start(), 0);
  const int beeps = kvr::test::BeepCount();
  ui_->When("NEWBOX")
      .Type(IDC_NEW_NAME, "")
      .TypeHost(IDC_NEW_NAME, "\xCE\xA9mega\xE6\x97\xA5\xE6\x9C\xAC")  // Ωmega日本
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_NEW_NAME), "mega");
        EXPECT_EQ(kvr::test::BeepCount(), beeps + 3);
      })
      .Paste(IDC_NEW_NAME, "\xE2\x82\xAC\xCE\xA9-R\xC3\xA9sum\xC3\xA9")  // €Ω-Résumé: the euro sign is carried
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_NEW_NAME), "mega\x80-R\xE9sum\xE9");
        EXPECT_EQ(kvr::test::BeepCount(), beeps + 4);
      })
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_NEW));
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  EXPECT_TRUE(Exists(Path("mega\xE2\x82\xAC-R\xC3\xA9sum\xC3\xA9.KVR")));
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
  }
}

TEST_F(FolderCommandsTest, NewFolderCancelChangesNothing) {
  MakeFolder("OLD.KVR", 3);
  ASSERT_NE(Start("OLD.KVR"), 0);
  ui_->When("NEWBOX").Type(IDC_NEW_NAME, "LETTERS").Key(VK_ESCAPE);
  ASSERT_TRUE(Choose(IDM_NEW));
  EXPECT_TRUE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel - OLD.KVR");
  EXPECT_FALSE(Exists(Path("LETTERS.KVR")));
}

TEST_F(FolderCommandsTest, OpenFolderListsFoldersAndRemembersTheChoice) {
  ASSERT_EQ(mkdir(Path("DATA").c_str(), 0755), 0);
  MakeFolder("DATA/MAIL.KVR", 4);
  WriteText(Path("DATA/NOTES.TXT"), "x");
  const std::string dataDir = kvr::dos::FromHost(Path("DATA"));
  SetProfile("[KVR]\nDefaultPath=" + dataDir + "\n");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX")
      .Look([&](HWND d) {
        EXPECT_EQ(WindowText(d), "Open Folder");
        EXPECT_EQ(Text(d, IDC_OPEN_LABEL), "Open Folder");
        EXPECT_EQ(Text(d, IDC_OPEN_NAME), "*.KVR");
        EXPECT_EQ(Text(d, IDC_OPEN_DIRLINE), dataDir);
        const auto items = ListItems(d, IDC_OPEN_LIST);
        EXPECT_NE(std::find(items.begin(), items.end(), "MAIL.KVR"), items.end());
        EXPECT_EQ(std::find(items.begin(), items.end(), "NOTES.TXT"), items.end());
      })
      .Type(IDC_OPEN_NAME, "MAIL")
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_EQ(Caption(), "Kavrel - MAIL.KVR");
  EXPECT_EQ(g_documentList.count, 4);
  EXPECT_EQ(Profile("DefaultFolder"), dataDir + "\\MAIL.KVR");
  EXPECT_EQ(Profile("DefaultPath"), dataDir);
  EXPECT_EQ(g_shell.selectedIndex, 0);
  EXPECT_STREQ(g_dirList.fileSpec, "*.DOC") << "restored when the dialog ends";
  EXPECT_STREQ(g_dirList.defaultExtension, ".DOC");
  const auto inverts = paints_->LastPaint(window_).Inverts();
  ASSERT_EQ(inverts.size(), 1u) << "the first document line shows highlighted";
  EXPECT_EQ(inverts[0].top, LineHeight());
}

TEST_F(FolderCommandsTest, OpenWildcardsAndAnEmptyNameKeepTheDialogOpen) {
  ASSERT_EQ(mkdir(Path("DATA").c_str(), 0755), 0);
  WriteText(Path("DATA/ONE.DAT"), "x");
  WriteText(Path("DATA/TWO.KVR"), "x");
  SetProfile("[KVR]\nDefaultPath=" + kvr::dos::FromHost(Path("DATA")) + "\n");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX")
      .Type(IDC_OPEN_NAME, "*.DAT")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        const auto items = ListItems(d, IDC_OPEN_LIST);
        EXPECT_NE(std::find(items.begin(), items.end(), "ONE.DAT"), items.end());
        EXPECT_EQ(std::find(items.begin(), items.end(), "TWO.KVR"), items.end());
        EXPECT_STREQ(g_dirList.defaultExtension, ".DAT");
        EXPECT_STREQ(g_dirList.fileSpec, "*.DAT");
      })
      .Type(IDC_OPEN_NAME, "")
      .Key(VK_BACK)  // the selected pattern goes
      .Click(IDD_OK)
      .Look([&](HWND d) {
        ASSERT_FALSE(boxes_->boxes().empty());
        EXPECT_EQ(boxes_->boxes().back().text, "No filename Specified.");
        EXPECT_EQ(boxes_->boxes().back().owner, d);
      })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_OPEN));
  ASSERT_EQ(ui_->dialogs().size(), 1u);
  EXPECT_TRUE(ui_->problems().empty());
  EXPECT_STREQ(g_dirList.fileSpec, "*.DOC");
  EXPECT_STREQ(g_dirList.defaultExtension, ".DOC");
  EXPECT_EQ(Caption(), "Kavrel");
}

// A typed host path works as a pattern too, split at its last '/'.
TEST_F(FolderCommandsTest, OpenTakesAHostPathPattern) {
  ASSERT_EQ(mkdir(Path("DATA").c_str(), 0755), 0);
  WriteText(Path("DATA/ONE.DAT"), "x");
  WriteText(Path("DATA/TWO.KVR"), "x");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX")
      .Type(IDC_OPEN_NAME, Path("DATA") + "/*.DAT")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
        EXPECT_EQ(ListItems(d, IDC_OPEN_LIST).front(), "ONE.DAT");
        EXPECT_EQ(Text(d, IDC_OPEN_DIRLINE), kvr::dos::FromHost(Path("DATA")));
        EXPECT_STREQ(g_dirList.fileSpec, "*.DAT");
      })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_TRUE(ui_->problems().empty());
}

// A directory's name typed and Enter changes to it, in Open Folder and in
// Add alike, as its name with the file spec would; the dialog stays open.
TEST_F(FolderCommandsTest, ATypedDirectoryNameChangesToIt) {
  ASSERT_EQ(mkdir(Path("DATA").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("DATA/Letters").c_str(), 0755), 0);
  WriteText(Path("DATA/Letters/MAY.KVR"), "x");
  WriteText(Path("DATA/Letters/MAY.DOC"), "x");
  WriteText(Path("DATA/TOP.DOC"), "x");
  MakeFolder("DATA/F.KVR", 0);
  SetProfile("[KVR]\nDefaultPath=" + kvr::dos::FromHost(Path("DATA")) + "\n");
  struct Case {
    const char* typed;  // from DATA
    std::string listed;   // the directory line after Enter
  } cases[] = {
      {"Letters", kvr::dos::FromHost(Path("DATA/Letters"))},
      {"LETTERS\\", kvr::dos::FromHost(Path("DATA/Letters"))},  // case aside, with its backslash
      {"..", kvr::dos::FromHost(Path(""))},
  };
  ASSERT_NE(Start(), 0);
  ASSERT_TRUE(OpenFolder(kvr::dos::FromHost(Path("DATA/F.KVR")).c_str()));
  for (const Case& c : cases) {
    for (UINT command : {IDM_OPEN, IDM_ADD}) {
      SCOPED_TRACE(std::string(c.typed) + (command == IDM_OPEN ? " in Open Folder" : " in Add"));
      std::snprintf(g_dirList.currentDirectory, sizeof g_dirList.currentDirectory, "%s",
                    kvr::dos::FromHost(Path("DATA")).c_str());
      const std::string spec = command == IDM_OPEN ? "*.KVR" : "*.DOC";
      ui_->When("OPENBOX")
          .Type(IDC_OPEN_NAME, c.typed)
          .Click(IDD_OK)
          .Look([&](HWND d) {
            EXPECT_TRUE(IsWindowVisible(d)) << "the dialog stays";
            EXPECT_EQ(Text(d, IDC_OPEN_DIRLINE), c.listed);
            EXPECT_EQ(Text(d, IDC_OPEN_NAME), spec);
            const auto items = ListItems(d, IDC_OPEN_LIST);
            if (c.listed.find("Letters") != std::string::npos) {
              EXPECT_NE(std::find(items.begin(), items.end(), command == IDM_OPEN ? "MAY.KVR" : "MAY.DOC"),
                        items.end());
            }
          })
          .Click(IDD_CANCEL);
      ASSERT_TRUE(Choose(command));
      EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
      EXPECT_STREQ(g_dirList.fileSpec, "*.DOC");
      // Whole, so that it still names the directory from wherever the listing left the process.
      if (command == IDM_ADD) {
        EXPECT_EQ(std::string(g_dirList.currentDirectory), c.listed + "\\");
      }
    }
  }
  EXPECT_TRUE(ui_->problems().empty());
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// A directory line too long for its box loses characters in the middle, so
// that the listed directory's own name shows; the text read back is whole.
// Add's details dialog shows the source's path the same way.
TEST_F(FolderCommandsTest, LongPathsAreShortenedInTheMiddle) {
  const std::string deep = "DATA/" + std::string(25, 'x') + "/" + std::string(25, 'y') + "/Letters";
  std::filesystem::create_directories(Path(deep));
  WriteText(Path(deep + "/MAY.TXT"), "notes\r\n");
  const std::string whole = kvr::dos::FromHost(Path(deep));
  MakeFolder("F.KVR", 0);
  SetProfile("[KVR]\nDefaultPath=" + whole + "\n");
  ASSERT_NE(Start("F.KVR"), 0);
  const auto checkShortened = [](HWND d, int id, const std::string& full, const std::string& end) {
    EXPECT_EQ(Text(d, id), full) << "the text itself is whole";
    const std::string shown = kvr::test::ShownLabelText(GetDlgItem(d, id));
    EXPECT_LT(shown.size(), full.size());
    EXPECT_EQ(shown.substr(0, 3), full.substr(0, 3)) << shown;
    const std::string tail = "\x85\\" + end;  // the ellipsis, then the last component whole
    ASSERT_GE(shown.size(), tail.size()) << shown;
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
    EXPECT_TRUE(kvr::test::TextFitsControl(GetDlgItem(d, id))) << shown;
  };
  ui_->When("OPENBOX")
      .Look([&](HWND d) { checkShortened(d, IDC_OPEN_DIRLINE, whole, "Letters"); })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_OPEN));
  ui_->When("OPENBOX").Type(IDC_OPEN_NAME, "MAY.TXT").Click(IDD_OK);
  ui_->When("ADD")
      .Look([&](HWND d) { checkShortened(d, IDC_ADD_PATH, whole + "\\MAY.TXT", "MAY.TXT"); })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_ADD));
  // A short one shows as it is.
  std::snprintf(g_dirList.currentDirectory, sizeof g_dirList.currentDirectory, "C:\\");
  ui_->When("OPENBOX")
      .Look([](HWND d) { EXPECT_EQ(kvr::test::ShownLabelText(GetDlgItem(d, IDC_OPEN_DIRLINE)), Text(d, IDC_OPEN_DIRLINE)); })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// "DefaultPath" naming a directory that is gone: the dialog lists the current
// directory, and what Open writes to the profile names real directories.
TEST_F(FolderCommandsTest, OpenFromADirectoryThatCannotBeListedListsTheCurrentOne) {
  MakeFolder("MAIL.KVR", 2);
  const std::string here = kvr::dos::FromHost(Path(""));
  SetProfile("[KVR]\nDefaultPath=" + kvr::dos::FromHost(Path("GONE")) + "\n");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX")
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_OPEN_DIRLINE), here);
        const auto items = ListItems(d, IDC_OPEN_LIST);
        EXPECT_NE(std::find(items.begin(), items.end(), "MAIL.KVR"), items.end());
      })
      .Type(IDC_OPEN_NAME, "MAIL.KVR")
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_TRUE(g_folder.open);
  EXPECT_EQ(Profile("DefaultFolder"), here + "\\MAIL.KVR");
  EXPECT_EQ(Profile("DefaultPath"), here);
}

// A selection change with nothing selected (Ctrl+click on the selected item)
// leaves the name box as it was.
TEST_F(FolderCommandsTest, OpenKeepsTheNameWhenTheSelectionIsTakenAway) {
  MakeFolder("MAIL.KVR", 1);
  SetProfile("[KVR]\nDefaultPath=" + kvr::dos::FromHost(Path("")) + "\n");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX")
      .Look([&](HWND d) { ASSERT_EQ(ListItems(d, IDC_OPEN_LIST).front(), "MAIL.KVR"); })
      .SelectItem(IDC_OPEN_LIST, 0)
      .Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_OPEN_NAME), "MAIL.KVR"); })
      .Type(IDC_OPEN_NAME, "TYPED.KVR")
      .ControlClickItem(IDC_OPEN_LIST, 0)
      .Look([&](HWND d) {
        EXPECT_EQ(SendDlgItemMessage(d, IDC_OPEN_LIST, LB_GETCURSEL, 0, 0), LB_ERR) << "nothing selected";
        EXPECT_EQ(Text(d, IDC_OPEN_NAME), "TYPED.KVR");
      })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(FolderCommandsTest, OpenAMissingFileClosesTheOldFolderAndWritesNothing) {
  MakeFolder("OLD.KVR", 2);
  ASSERT_NE(Start("OLD.KVR"), 0);
  const std::string before = ProfileText();
  ui_->When("OPENBOX").Type(IDC_OPEN_NAME, "GONE.KVR").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_OPEN));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open failed for file GONE.KVR"});
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(Caption(), "Kavrel");
  EXPECT_EQ(ProfileText(), before);
}

// Open Folder and New Folder close the open folder first; when the new one
// fails, the window shows no folder: no old list, highlight or scroll bars.
TEST_F(FolderCommandsTest, AFailedOpenOrNewLeavesTheWindowWithoutAFolder) {
  struct Case {
    const char* name;
    UINT command;
    const char* templateName;
    int nameBox;
    const char* typed;
  } cases[] = {
      {"New Folder", IDM_NEW, "NEWBOX", IDC_NEW_NAME, "TAKEN"},
      {"Open Folder", IDM_OPEN, "OPENBOX", IDC_OPEN_NAME, "GONE.KVR"},
  };
  WriteText(Path("TAKEN.KVR"), "x");
  MakeFolder("OLD.KVR", 40);
  for (const Case& c : cases) {
    // The Open dialog moves the current directory; the folder is named whole.
    ASSERT_NE(Start(Path("OLD.KVR")), 0) << c.name;
    ShowLines(10);
    Click(20, LineHeight() + 1);
    ASSERT_EQ(g_shell.selectedIndex, 0);
    ASSERT_TRUE(kvr::test::ScrollBarShown(window_, SB_VERT));
    ui_->When(c.templateName).Type(c.nameBox, c.typed).Click(IDD_OK);
    ASSERT_TRUE(Choose(c.command));
    kvr::test::PumpMessages();
    EXPECT_FALSE(g_folder.open) << c.name;
    EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_VERT)) << c.name;
    EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_HORZ)) << c.name;
    EXPECT_EQ(g_shell.selectedIndex, -1) << c.name;
    const int h = LineHeight();
    for (int y : {h / 2, h + h / 2, 5 * h + h / 2})
      EXPECT_EQ(kvr::test::ClientPixel(window_, 30, y), RGB(128, 128, 128)) << c.name << " at y " << y;
    EndProgram();
  }
}

TEST_F(FolderCommandsTest, CloseFolderHidesTheBarsEvenWithNoneOpen) {
  MakeFolder("F.KVR", 40);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  ASSERT_TRUE(kvr::test::ScrollBarShown(window_, SB_VERT));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(Choose(IDM_CLOSE));
    kvr::test::PumpMessages();
    EXPECT_FALSE(g_folder.open);
    EXPECT_EQ(Caption(), "Kavrel");
    EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_VERT)) << round;
    EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_HORZ)) << round;
    EXPECT_EQ(g_shell.selectedIndex, -1);
  }
}

TEST_F(FolderCommandsTest, SettingsDialogMirrorsTheWordAndWritesOnlyAChange) {
  SetProfile("");  // no SETTINGS key: the word is 65535
  MakeFolder("F.KVR", 2);
  ASSERT_NE(Start("F.KVR"), 0);
  const std::string before = ProfileText();
  // OK without a change, and a change undone: nothing is written.
  ui_->When("SETTINGS")
      .Look([](HWND d) {
        for (int id = IDC_SET_DOCID; id <= IDC_SET_SRCHTEXT; ++id) EXPECT_EQ(IsDlgButtonChecked(d, id), 1u) << id;
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SET_DBL_EXTRACT), 1u);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SET_DBL_VIEW), 1u);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SET_DELNOTMOD), 0u);
      })
      .Click(IDC_SET_TO)
      .Click(IDC_SET_TO)
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_SETTINGS));
  EXPECT_EQ(ProfileText(), before);

  // View twice: View checked, Extract not; Cancel drops it all.
  ui_->When("SETTINGS")
      .Click(IDC_SET_DBL_VIEW)
      .Click(IDC_SET_DBL_VIEW)
      .Look([](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SET_DBL_VIEW), 1u);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SET_DBL_EXTRACT), 0u);
        EXPECT_EQ(g_dialogs.settingsCopy & (kDoubleClickView | kDoubleClickExtract), kDoubleClickView);
      })
      .Click(IDC_SET_DOCID)
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_SETTINGS));
  EXPECT_EQ(g_settingsWord, 65535);
  EXPECT_EQ(ProfileText(), before);

  // Clearing Document ID stores 65534 and the list repaints without the column.
  ui_->When("SETTINGS").Click(IDC_SET_DOCID).Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_SETTINGS));
  EXPECT_EQ(g_settingsWord, 65534);
  EXPECT_EQ(Profile("SETTINGS"), "65534");
  const auto texts = PaintedTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].rfind("       Name  ", 0), 0u) << texts[0];
}

TEST_F(FolderCommandsTest, DeleteMarksTheDocumentTypedAndRepaints) {
  MakeFolder("F.KVR", 5);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  ui_->When("DELBOX")
      .Look([](HWND d) { EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_DELETE_ID)); })
      .Type(IDC_DELETE_ID, "3")
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_DELETE));
  ASSERT_EQ(ui_->dialogs().size(), 1u);
  EXPECT_EQ(ui_->dialogs()[0].result, 1);
  const auto texts = paints_->LastPaint(window_).Texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_TRUE(texts[3].italic);
  EXPECT_FALSE(texts[2].italic);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  EXPECT_EQ(kvr::format::GetWord(&bytes[260 + 2 * 128 + 105]), 1);
}

TEST_F(FolderCommandsTest, DeleteOfNoDocumentAndEnterCancelAndRepaintNothing) {
  MakeFolder("F.KVR", 5);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const auto before = ReadFile(Path("F.KVR"));
  for (const char* typed : {"0", "abc", "6"}) {
    ui_->When("DELBOX").Type(IDC_DELETE_ID, typed).Click(IDD_OK);
  }
  // Cancel is the default button: Enter cancels.
  ui_->When("DELBOX").Type(IDC_DELETE_ID, "2").Key(VK_RETURN);
  for (int i = 0; i < 4; ++i) {
    paints_->Clear();
    ASSERT_TRUE(Choose(IDM_DELETE));
    kvr::test::PumpMessages();
    EXPECT_TRUE(paints_->PaintsOf(window_).empty()) << i;
  }
  ASSERT_EQ(ui_->dialogs().size(), 4u);
  for (const auto& d : ui_->dialogs()) EXPECT_EQ(d.result, 9992);
  EXPECT_TRUE(boxes_->texts().empty());
  CloseFolder();
  EXPECT_EQ(ReadFile(Path("F.KVR")), before);
}

}  // namespace
}  // namespace kvr::testing
