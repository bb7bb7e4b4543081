// The Add command's two dialogs and files dropped on the main window, driven
// through the window system as a user drives them.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/settings.h"
#include "common/shell_state.h"
#include "local_time.h"
#include "shell/add_dialogs.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/test_support.h"
#include "resources/kvr.h"
#include "shell/kvr_help.h"
#include "shell/kvr_shell.h"
#include "shell_fixture.h"
#include "store/add_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/documents/document_fixtures.h"

namespace kvr::testing {
namespace {

using kvr::test::OpenedDialog;

// A Word for Windows 2.0 document whose summary holds the title, subject and author.
std::string Word2Document(const std::string& title, const std::string& subject, const std::string& author) {
  // The header is 0x300 bytes of NUL with only the bytes set that these tests need. Bytes 280 and
  // 281 hold the table's offset low byte first, 00 03, so the table appended below must start
  // exactly at the header's end.
  std::string bytes(0x300, '\0');
  bytes[0] = '\xDB';
  bytes[1] = '\xA5';
  bytes[280] = '\x00';
  bytes[281] = '\x03';  // the summary table at 0x300
  // The length 2 is given because the second byte is NUL, at which a plain literal would end.
  bytes += std::string("\x40\x00", 2);
  // The order is fixed: title, subject and author are the third, fourth and seventh strings. The
  // empty sixth string still takes its length byte; without it the author would move up one place.
  for (const std::string& s : {std::string("NORMAL.DOT"), std::string("C:\\WINWORD"), title, subject,
                               std::string("keys"), std::string(""), author}) {
    // One byte holds the length, so a string passed in must not be longer than 255 characters.
    bytes += static_cast<char>(s.size());
    bytes += s;
  }
  return bytes + "body";
}

// A text file that begins with these two bytes is filed without waiting in the details dialog, so
// the tests that use it queue no "ADD" script for it.
const std::string kMark("\x03\x0A", 2);

// A mail as Linux writes it: line feeds only.
const std::string kMail =
    "From: Ann Smith <ann@example.org>\nTo: Bob Jones <bob@example.org>\n"
    "Subject: Minutes of the site meeting on the east fence\n\nBob, here they are.\n";

// Drives an add from end to end. A test writes its files, starts the program, queues scripts by
// dialog template name and then chooses the command or drops files; the scripts play while the
// dialogs run, and the results are read from g_addRequest, g_documentList, the message boxes and
// the files on disk. Scripts must be queued before the command, because Choose comes back only
// when the dialogs are done.
class AddDialogsTest : public ShellTest {
 protected:
  // Every scripted dialog opened, and every step could be played.
  void TearDown() override {
    // A script left over means that an expected dialog never opened, which a test's own checks
    // might not notice. Both checks come before the base class takes the fixture down.
    EXPECT_EQ(ui_->UnusedScripts(), 0);
    EXPECT_TRUE(ui_->problems().empty());
    ShellTest::TearDown();
  }
  // A folder with `documents` documents, opened at start-up with a settings
  // word that keeps the source and stores a copy.
  HWND StartWithFolder(int documents = 0, WORD settings = kColumnBits) {
    // The folder and the profile must both exist before Start, which opens the folder and reads
    // the settings word. The result is the main window, or 0 when the start failed, which the
    // tests assert against.
    MakeFolder("F.KVR", documents);
    SetProfile("[KVR]\nSETTINGS=" + std::to_string(settings) + "\n");
    return Start("F.KVR");
  }
  static std::vector<std::string> FileList(HWND dialog) { return ListItems(dialog, IDC_OPEN_LIST); }
  static bool Listed(HWND dialog, const std::string& name) {
    // The comparison is exact, so a name must be given in the case in which the list shows it.
    const auto items = FileList(dialog);
    return std::find(items.begin(), items.end(), name) != items.end();
  }
  // Sets the file's last-modified time to noon of that local day.
  void Stamp(const std::string& name, int year, int month, int day) {
    // Noon is far enough from midnight that a shift of an hour, as with daylight saving, cannot
    // move the stamp to a neighbouring day.
    const std::time_t noon = kvr::testing::LocalTime(year, month, day, 12);
    const utimbuf times{noon, noon};
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails at its own checks of the date.
    ASSERT_EQ(utime(Path(name).c_str(), &times), 0);
  }
  static DocumentRecord Record(HGLOBAL handle) {
    // The record is copied while the handle is locked, so the caller may keep it after the unlock
    // and even after the folder is closed. A handle that cannot be locked gives a record of zeros,
    // whose ID is 0 and whose strings are empty, so the checks fail without a null pointer being
    // read.
    DocumentRecord copy{};
    if (const auto* r = static_cast<const DocumentRecord*>(GlobalLock(handle))) {
      copy = *r;
      GlobalUnlock(handle);
    }
    return copy;
  }
  // New documents go to the end of the list, so right after an add this is the document just
  // filed. It is a snapshot and does not follow later changes.
  static DocumentRecord LastRecord() { return Record(g_documentList.last); }
  static DocumentRecord FirstRecord() { return Record(g_documentList.first); }
  // The dialogs come in the order in which they opened, hidden ones included, and they add up over
  // the whole test. A test with several adds therefore looks at the last entry or compares with a
  // count taken before.
  std::vector<OpenedDialog> Opened(const std::string& name) const {
    std::vector<OpenedDialog> found;
    for (const OpenedDialog& d : ui_->dialogs())
      if (d.templateName == name) found.push_back(d);
    return found;
  }
  // The Add command with the name typed in the file dialog; the details
  // dialog then plays `details`.
  void AddTyped(const std::string& name, kvr::test::DialogScript details) {
    // The command opens the file dialog first and the details dialog after it. Both scripts are
    // queued before Choose, and they have played when it returns, so lambdas in `details` may
    // refer to the caller's local variables.
    ui_->When("OPENBOX").Type(IDC_OPEN_NAME, name).Click(IDD_OK);
    ui_->When("ADD") = std::move(details);
    ASSERT_TRUE(Choose(IDM_ADD));
  }
  std::string Dir() const {  // the scratch directory as the directory line shows it
    std::string d = DosDir();
    // DosDir ends in a backslash, which the directory line does not show.
    d.pop_back();
    return d;
  }
};

TEST_F(AddDialogsTest, TheAddCommandFilesAMailWithItsFieldsPrefilled) {
  WriteText(Path("MAIL.TXT"), kMail);
  // The mail has no Date line, so the date in the dialog has to come from this stamp. It is set
  // after the file is written, since writing would replace it.
  Stamp("MAIL.TXT", 1993, 12, 31);
  // Two documents are already filed, so the dialog must announce ID 3.
  ASSERT_NE(StartWithFolder(2), 0);
  const std::string before = ProfileText();
  ui_->When("OPENBOX")
      .Look([&](HWND d) {
        EXPECT_EQ(WindowText(d), "Add Document to Folder");
        EXPECT_EQ(Text(d, IDC_OPEN_LABEL), "Open File &Name") << "the template's own text";
        EXPECT_EQ(Text(d, IDC_OPEN_NAME), "*.DOC");
        EXPECT_EQ(Text(d, IDC_OPEN_DIRLINE), Dir());
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_OPEN_NAME));
      })
      .Type(IDC_OPEN_NAME, "MAIL.TXT")
      .Click(IDD_OK);
  ui_->When("ADD")
      .Look([&](HWND d) {
        EXPECT_EQ(WindowText(d), "Add Document to Folder");
        EXPECT_EQ(Text(d, IDC_ADD_DOCID), "3");
        EXPECT_EQ(Text(d, IDC_ADD_PATH), Dir() + "\\MAIL.TXT");
        EXPECT_EQ(Text(d, IDC_ADD_SIZE), std::to_string(kMail.size()));
        EXPECT_EQ(Text(d, IDC_ADD_DATE), "12/31/93");
        // "Bob Jones <" is 11 characters and "bob@examp" 9 more, which makes the 20 that To holds;
        // the rest of the address is cut.
        EXPECT_EQ(Text(d, IDC_ADD_TO), "Bob Jones <bob@examp") << "20 characters from the extraction";
        EXPECT_EQ(Text(d, IDC_ADD_FROM), "Ann Smith <ann@examp");
        // The cut after 40 characters falls behind the blank that follows "east", so the blank
        // stays and "fence" is lost.
        EXPECT_EQ(Text(d, IDC_ADD_SUBJECT), "Minutes of the site meeting on the east ");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_ADD_DATE));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_ADD_DELETEADDED), 0u);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_ADD_EXTERNAL), 0u);
      })
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_ADD));
  ASSERT_EQ(Opened("ADD").size(), 1u);
  // The dialog is recorded even when it never becomes visible, so the number of dialogs alone
  // would not show that this one waited.
  EXPECT_TRUE(Opened("ADD")[0].shown) << "a plain text file waits for the user";
  EXPECT_TRUE(boxes_->texts().empty());

  ASSERT_EQ(g_documentList.count, 3);
  const DocumentRecord r = LastRecord();
  EXPECT_EQ(r.documentId, 3);
  // OK reads back the whole field the extraction gives.
  EXPECT_STREQ(r.to, "Bob Jones <bob@examp");
  EXPECT_STREQ(r.from, "Ann Smith <ann@examp");
  EXPECT_STREQ(r.subject, "Minutes of the site meeting on the east ");
  EXPECT_EQ(r.month, 12);
  EXPECT_EQ(r.day, 31);
  EXPECT_EQ(r.year, 93);
  // The stored name is in fixed columns: the name filled up to 8 characters, 3 for the extension
  // and a blank at the end, 12 in all.
  EXPECT_STREQ(r.storedName, "MAIL    TXT ");
  // The list shows it at once, and the directory is remembered.
  const auto texts = PaintedTexts();
  // One heading and three documents; the new one is on the last line.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[3].find("MAIL    TXT"), std::string::npos) << texts[3];
  EXPECT_NE(texts[3].find("12/31/93"), std::string::npos) << texts[3];
  char path[256];
  GetProfileString("KVR", "DefaultPath", "<none>", path, sizeof path);
  EXPECT_EQ(std::string(path), Dir());
  EXPECT_EQ(std::string(g_dirList.currentDirectory), Dir());
  EXPECT_NE(ProfileText(), before);
}

// DOS names have no case: the lists show the files as the disk spells them,
// and a name typed in another case, with the default extension added, finds them.
TEST_F(AddDialogsTest, ANameTypedInAnotherCaseFindsTheFile) {
  // The disk has lower-case names for both files while the folder is asked for in capitals.
  // DefaultPath points the file dialog at the scratch directory, because no folder is named at the
  // start.
  WriteText(Path("report.doc"), kMail);
  MakeFolder("letters.kvr", 2);
  SetProfile("[KVR]\nSETTINGS=" + std::to_string(kColumnBits) + "\nDefaultPath=" + Dir() + "\n");
  ASSERT_NE(Start(), 0);
  ui_->When("OPENBOX").Type(IDC_OPEN_NAME, "LETTERS").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_OPEN));
  // The check for an empty list is needed here: the open can fail without a message box, and the
  // text is fetched when the assertion fails.
  ASSERT_TRUE(g_folder.open) << (boxes_->texts().empty() ? "" : boxes_->texts()[0]);
  EXPECT_EQ(g_documentList.count, 2);

  kvr::test::DialogScript details;
  details.Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_SIZE), std::to_string(kMail.size())); }).Click(IDD_OK);
  AddTyped("report", details);
  // The streamed text is fetched only when the check fails, and then there is at least one box to
  // read it from.
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  ASSERT_EQ(g_documentList.count, 3);
  // "report" is filled up to 8 characters and keeps its small letters, while DOC comes from the
  // default extension that was appended.
  EXPECT_STREQ(LastRecord().storedName, "report  DOC ") << "the name as typed";
}

TEST_F(AddDialogsTest, CancelInEitherDialogFilesNothingAndWritesNothing) {
  WriteText(Path("NOTES.TXT"), "To: Ann\r\n");
  struct Case {
    const char* what;
    bool inDetails;
    kvr::test::DialogScript script;
  };
  kvr::test::DialogScript details;
  // A box is changed before the Cancel, so that a settings word written too early would show in
  // the checks below.
  details.Click(IDC_ADD_DELETEADDED).Click(IDD_CANCEL);  // a box changed, then Cancel
  kvr::test::DialogScript escape;
  escape.Click(IDC_ADD_EXTERNAL).Key(VK_ESCAPE);
  kvr::test::DialogScript titleBar;
  titleBar.Close();
  kvr::test::DialogScript fileCancel;
  fileCancel.Type(IDC_OPEN_NAME, "NOTES.TXT").Click(IDD_CANCEL);
  Case cases[] = {
      {"Cancel in the file dialog", false, fileCancel},
      {"Cancel in the details dialog", true, details},
      {"Escape in the details dialog", true, escape},
      {"the details dialog's title bar", true, titleBar},
  };
  // At 65535 both storage boxes start checked, so clicking either one gives a working copy that
  // differs from the stored word.
  ASSERT_NE(StartWithFolder(1, 65535), 0);
  // Both are read after the start, so only what the cancelled adds themselves would change can
  // make a difference.
  const auto folder = ReadFile(Path("F.KVR"));
  const std::string profile = ProfileText();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.inDetails) {
      // To reach the details dialog the file dialog must first be confirmed; a case that cancels
      // the file dialog queues no "ADD" script, since that dialog must not open.
      ui_->When("OPENBOX").Type(IDC_OPEN_NAME, "NOTES.TXT").Click(IDD_OK);
      ui_->When("ADD") = c.script;
    } else {
      ui_->When("OPENBOX") = c.script;
    }
    ASSERT_TRUE(Choose(IDM_ADD));
    EXPECT_FALSE(g_addRequest.confirmed);
    EXPECT_EQ(g_documentList.count, 1);
    EXPECT_EQ(g_settingsWord, 65535) << "the working copy is dropped";
    EXPECT_EQ(ProfileText(), profile);
    // This is checked in each round, so that a script left over is reported under its own case and
    // is not played in the next one.
    EXPECT_EQ(ui_->UnusedScripts(), 0);
  }
  EXPECT_TRUE(ui_->problems().empty());
  EXPECT_TRUE(boxes_->texts().empty());
  // The folder is closed before its bytes are compared, so that nothing is still waiting in the
  // stream's buffer.
  CloseFolder();
  EXPECT_EQ(ReadFile(Path("F.KVR")), folder);
  // The settings word asks for added files to be deleted, so this file would be gone if one of the
  // rounds had gone through with the add.
  EXPECT_TRUE(Exists(Path("NOTES.TXT")));
}

TEST_F(AddDialogsTest, TypedPatternsAndNamesInTheFileDialog) {
  for (const char* name : {"A.TXT", "B.DOC", "C.XYZ", "LETTER.DOC"}) WriteText(Path(name), "x\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  // Each assignment below copies this script. Cancelling the details files nothing, but the name
  // chosen in the file dialog stays in g_addRequest, where the test reads it.
  kvr::test::DialogScript cancel;
  cancel.Click(IDD_CANCEL);

  // *.TXT lists the TXT files and makes .TXT the default extension.
  ui_->When("OPENBOX")
      .Type(IDC_OPEN_NAME, "*.TXT")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        EXPECT_TRUE(Listed(d, "A.TXT"));
        EXPECT_FALSE(Listed(d, "B.DOC"));
        EXPECT_EQ(Text(d, IDC_OPEN_NAME), "*.TXT");
        // The pattern does two jobs: it filters the list and it supplies the extension for a name
        // typed without one, as "A" shows further down.
        EXPECT_STREQ(g_dirList.defaultExtension, ".TXT");
      })
      .Type(IDC_OPEN_NAME, "")
      .Key(VK_BACK)
      .Click(IDD_OK)
      .Look([&](HWND d) {
        // The box is checked from inside the dialog, while its window still exists; afterwards the
        // owner could not be compared with it. Typing an empty text alone leaves the old name
        // selected, which is why the script presses Backspace as well.
        ASSERT_EQ(boxes_->texts(), std::vector<std::string>{"No filename Specified."});
        EXPECT_EQ(boxes_->boxes()[0].flags, MB_OK | MB_ICONQUESTION);
        EXPECT_EQ(boxes_->boxes()[0].owner, d);
        EXPECT_TRUE(IsWindow(d)) << "the dialog stays";
      })
      .Type(IDC_OPEN_NAME, "A")
      .Click(IDD_OK);
  ui_->When("ADD") = cancel;
  ASSERT_TRUE(Choose(IDM_ADD));
  // The confirmed name outlives the cancelled details dialog, so the appended extension can be
  // checked without filing anything.
  EXPECT_STREQ(g_addRequest.fileName, "A.TXT") << "the default extension is appended";
  ASSERT_EQ(Opened("ADD").size(), 1u);

  // The next Add opens with *.TXT; *.* lists everything and keeps .TXT.
  ui_->When("OPENBOX")
      .Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_OPEN_NAME), "*.TXT"); })
      .Type(IDC_OPEN_NAME, "*.*")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        EXPECT_TRUE(Listed(d, "A.TXT"));
        EXPECT_TRUE(Listed(d, "B.DOC"));
        EXPECT_TRUE(Listed(d, "C.XYZ"));
        // "*.*" gives no extension to append, so the one from the earlier "*.TXT" stays in force,
        // even across two Add commands.
        EXPECT_STREQ(g_dirList.defaultExtension, ".TXT");
      })
      .Type(IDC_OPEN_NAME, "C.XYZ")
      .Click(IDD_OK);
  ui_->When("ADD") = cancel;
  ASSERT_TRUE(Choose(IDM_ADD));
  EXPECT_STREQ(g_addRequest.fileName, "C.XYZ") << "a name with a dot stays as typed";
  // The pattern and the default extension are kept apart: the first is now "*.*", the second still
  // ".TXT".
  EXPECT_STREQ(g_dirList.fileSpec, "*.*");

  // A pick from the list goes into the name box.
  ui_->When("OPENBOX")
      .SelectItem(IDC_OPEN_LIST, 1)
      .Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_OPEN_NAME), FileList(d)[1]); })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_ADD));
  // Two adds were cancelled in the details dialog and the third in the file dialog, so nothing has
  // been filed.
  EXPECT_EQ(g_documentList.count, 0);
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(AddDialogsTest, AWholePathTypedInTheFileDialogBringsItsOwnDirectory) {
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0755), 0);
  WriteText(Path("SUB/IN.TXT"), "To: Inside\r\n");
  // A directory line longer than the 127 characters a source directory holds.
  std::string deep = dir_;
  // Each round adds a slash and 30 letters, 31 characters. The four double-clicks below reach the
  // last level only if the scratch directory's path is 16 to 46 characters long: 16 + 4 * 31 = 140
  // ends after four rounds, while 47 + 3 * 31 = 140 would end after three.
  while (deep.size() < 140) {
    deep += "/" + std::string(30, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_NE(StartWithFolder(), 0);
  const std::string sub = Dir() + "\\SUB";
  struct Case {
    const char* what;
    std::string typed;
  };
  // Both spellings name the same file and must come out as the same DOS directory and file name.
  const Case cases[] = {
      {"a DOS path", sub + "\\IN.TXT"},
      {"a host path", Path("SUB/IN.TXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvr::test::DialogScript details;
    details.Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_PATH), sub + "\\IN.TXT"); }).Click(IDD_OK);
    AddTyped(c.typed, details);
    // The typed path is split at its last separator: the name goes to fileName, the rest to
    // sourceDirectory.
    EXPECT_STREQ(g_addRequest.fileName, "IN.TXT");
    EXPECT_EQ(std::string(g_addRequest.sourceDirectory), sub);
    // A field taken from a text file is filled up with blanks to its 20 characters: 6 letters and
    // 14 blanks.
    EXPECT_EQ(std::string(LastRecord().to), "Inside              ");
    char path[256];
    GetProfileString("KVR", "DefaultPath", "", path, sizeof path);
    // The directory that came with the typed path is remembered, not the one in which the dialog
    // opened.
    EXPECT_EQ(std::string(path), sub);
  }
  EXPECT_EQ(g_documentList.count, 2);

  // The directory line of a directory too long to hold, reached through the
  // list ([-c-], [..], then [ddd...] at every level), is refused, not cut.
  const std::string deepDos = kvr::dos::FromHost(deep);
  // This must be a reference: the steps added in the loop have to land in the queued script and
  // not in a copy.
  auto& open = ui_->When("OPENBOX");
  // The whole path is typed because the adds above left SUB as the remembered directory. No file
  // matches *.ZZZ, so no file name can push the next directory away from index 2.
  open.Type(IDC_OPEN_NAME, Dir() + "\\*.ZZZ").Click(IDD_OK);  // directories and drives only
  for (int level = 0; level < 4; ++level) {
    open.Look([](HWND d) { ASSERT_EQ(FileList(d).at(2), "[" + std::string(30, 'd') + "]"); })
        .DoubleClickItem(IDC_OPEN_LIST, 2);
  }
  // This shows that all four levels were entered, so the refusal below is about this directory and
  // not one on the way.
  open.Look([&](HWND d) { ASSERT_EQ(Text(d, IDC_OPEN_DIRLINE), deepDos); })
      .Type(IDC_OPEN_NAME, "A.TXT")
      .Click(IDD_OK)
      .Click(IDD_CANCEL);  // the dialog stayed open
  // The two adds above have opened details dialogs already, so only an unchanged count shows that
  // this one opened none.
  const size_t detailsBefore = Opened("ADD").size();
  ASSERT_TRUE(Choose(IDM_ADD));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Path too long - " + deepDos});
  EXPECT_FALSE(g_addRequest.confirmed);
  EXPECT_EQ(Opened("ADD").size(), detailsBefore);
  EXPECT_EQ(g_documentList.count, 2);
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(AddDialogsTest, ADoubleClickFilesWordAndMarkedFilesAtOnceAndShowsPlainText) {
  WriteText(Path("MEMO.TXT"), kMark + "To: All staff\r\nFrom: Office\r\nSubject: Rules\r\n");
  WriteText(Path("NOTES.TXT"), "To: Carl\nSubject: Plain notes\n");
  // For a Word document the title is filed as To, the author as From and the subject as Subject.
  WriteText(Path("REPORT.DOC"), Word2Document("Quarterly Report", "Survey work", "Dana Whitcombe"));
  ASSERT_NE(StartWithFolder(), 0);
  struct Case {
    const char* name;
    int index;  // in the list of *.*: F.KVR, MEMO.TXT, NOTES.TXT, REPORT.DOC, ...
    bool shown;
    std::string to;
  };
  // The indices rest on the alphabetical order of the four files, with the folder file F.KVR at 0.
  // The lengths differ too: To from a text is filled up with blanks to 20, the title from a Word
  // summary is not.
  const Case cases[] = {
      {"REPORT.DOC", 3, false, "Quarterly Report"},
      {"MEMO.TXT", 1, false, "All staff           "},
      {"NOTES.TXT", 2, true, "Carl                "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_->When("OPENBOX")
        .Type(IDC_OPEN_NAME, "*.*")
        .Click(IDD_OK)
        .Look([&](HWND d) { ASSERT_EQ(FileList(d).at(static_cast<size_t>(c.index)), c.name); })
        .DoubleClickItem(IDC_OPEN_LIST, c.index);
    // Only the plain text file's dialog takes this script.
    if (c.shown) {
      // A script is queued only for the file that waits; for the other two it would stay unused
      // and make the test fail.
      ui_->When("ADD")
          .Look([&](HWND d) {
            EXPECT_FALSE(g_addRequest.quickAdd) << "plain text switches quick add off";
            EXPECT_EQ(Text(d, IDC_ADD_TO), "Carl                ");
          })
          .Click(IDD_OK);
    }
    const int before = g_documentList.count;
    ASSERT_TRUE(Choose(IDM_ADD));
    const auto details = Opened("ADD");
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back().shown, c.shown);
    // The result is 1 for the hidden dialogs as well: they are confirmed as if OK had been
    // clicked.
    EXPECT_EQ(details.back().result, 1);
    ASSERT_EQ(g_documentList.count, before + 1);
    EXPECT_EQ(std::string(LastRecord().to), c.to);
  }
  EXPECT_EQ(ui_->UnusedScripts(), 0);
  EXPECT_TRUE(ui_->problems().empty());
  EXPECT_TRUE(boxes_->texts().empty());
}

std::time_t InJanuary2027() { return kvr::testing::LocalTime(2027, 1, 2, 12); }

TEST_F(AddDialogsTest, TheDateFieldIsCutIntoMonthDayAndYear) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  g_addDialogs.now = InJanuary2027;
  struct Case {
    const char* typed;
    short month, day, year;  // the year as filed: years since 1900
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"7/4", 7, 4, 0},
      {"3/5//93", 3, 5, 0},
      {"3/5/93", 3, 5, 93},
      {"//3/5/93", 3, 5, 93},
      {" 3/ +5/ 94", 3, 5, 94},
      {"x/5y/93z", 0, 5, 93},
      {"3/5/1993", 3, 5, 93},       // a calendar year
      {"12/22/2026", 12, 22, 126},
      {"1/1/100", 1, 1, 100},       // below 1900: years since 1900, as typed
      {"2/29/96", 2, 29, 96},
      {"2/29", 2, 29, 0},           // no year: any year's 29 February
      {"1/2/27", 1, 2, 127},        // two digits: 80 years back to 19 ahead of 2027
      {"1/2/00", 1, 2, 100},
      {"1/2/46", 1, 2, 146},
      {"1/2/47", 1, 2, 47},
      {"1/2/1927", 1, 2, 27},       // four digits as typed
  };
  ASSERT_NE(StartWithFolder(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    kvr::test::DialogScript details;
    details.Type(IDC_ADD_DATE, c.typed);
    if (*c.typed == '\0') details.Key(VK_BACK);  // the selected pre-filled date goes
    details.Click(IDD_OK);
    AddTyped("NOTES.TXT", details);
    EXPECT_EQ(g_addRequest.month, c.month);
    EXPECT_EQ(g_addRequest.day, c.day);
    EXPECT_EQ(g_addRequest.year, c.year);
  }
  EXPECT_EQ(g_documentList.count, static_cast<int>(std::size(cases)));
  // The folder keeps the low 8 bits: 1993 typed is 93, not 201.
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  EXPECT_EQ(bytes[260 + 7 * 128 + kvr::format::kYearAt], 93);
  EXPECT_EQ(bytes[260 + 8 * 128 + kvr::format::kYearAt], 126);
}

// A date that is no calendar date is not filed as typed: the dialog says so
// and stays open with the date selected, to be corrected.
TEST_F(AddDialogsTest, ADateThatIsNoCalendarDateKeepsTheDialogOpen) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  // 1993 was no leap year, so its 29 February is refused although 1996's is taken. "0/32" fails on
  // the day even without a month. 1899 lies before the first year that can be filed, and 2156
  // would be 256 years after 1900, one more than 8 bits hold.
  for (const char* typed : {"3//93", "13/45/99", "2/30/93", "2/29/93", "0/32", "1/1/-2", "1/1/1899", "1/1/2156"}) {
    SCOPED_TRACE(typed);
    // The boxes add up over the test; clearing them lets each round compare with exactly one
    // message.
    boxes_->Clear();
    const std::string bad = typed;
    kvr::test::DialogScript details;
    details.Type(IDC_ADD_DATE, typed)
        .Click(IDD_OK)
        .Look([&](HWND d) {
          EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Bad date - " + bad + " (M/D/Y)"});
          EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_ADD_DATE));
          // EM_GETSEL returns the start of the selection in the low word and its end in the high
          // word, so 0 and the text's length mean that the whole date is selected and the next
          // typing replaces it.
          const LRESULT selection = SendDlgItemMessage(d, IDC_ADD_DATE, EM_GETSEL, 0, 0);
          EXPECT_EQ(LOWORD(selection), 0);
          EXPECT_EQ(HIWORD(selection), bad.size());
        })
        .Type(IDC_ADD_DATE, "3/5/93")
        .Click(IDD_OK);
    const int before = g_documentList.count;
    AddTyped("NOTES.TXT", details);
    // OK was clicked twice in this dialog, but only the second click files a document.
    ASSERT_EQ(g_documentList.count, before + 1);
    EXPECT_EQ(g_addRequest.month, 3);
    EXPECT_EQ(g_addRequest.day, 5);
    EXPECT_EQ(g_addRequest.year, 93);
  }
}

TEST_F(AddDialogsTest, APrefilledDateReadsBackToTheSameYear) {
  g_addDialogs.now = InJanuary2027;
  struct Case {
    int year, month, day;
    const char* shown;
    short filed;
    const char* column;
  };
  const Case cases[] = {
      {1993, 12, 31, "12/31/93", 93, "12/31/93"},
      {1999, 3, 5, "3/5/99", 99, " 3/ 5/99"},
      {2000, 1, 2, "1/2/2000", 100, " 1/ 2/00"},
      {2026, 12, 22, "12/22/2026", 126, "12/22/26"},
      {1946, 6, 1, "6/1/1946", 46, " 6/ 1/46"},  // "46" would be 2046 in 2027
      {1947, 6, 1, "6/1/47", 47, " 6/ 1/47"},
  };
  ASSERT_NE(StartWithFolder(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    WriteText(Path("NOTES.TXT"), "notes\r\n");
    Stamp("NOTES.TXT", c.year, c.month, c.day);
    kvr::test::DialogScript details;
    details.Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_DATE), c.shown); }).Click(IDD_OK);
    AddTyped("NOTES.TXT", details);
    EXPECT_EQ(LastRecord().year, c.filed);
    const auto texts = PaintedTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(c.column), std::string::npos) << texts.back();
    EXPECT_EQ(texts.back().size(), texts[0].size()) << "every line as wide as its heading";
  }
}

// Delete Add File sends the source to the desktop's Trash (the suite's own,
// shell_main.cpp), from where the user can restore it.
TEST_F(AddDialogsTest, DeleteAddFileSendsTheSourceToTheTrash) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  WriteText(Path("LETTER.DOC"), "a letter");
  ASSERT_NE(StartWithFolder(0, kColumnBits | kDeleteAddedFile), 0);
  kvr::test::DialogScript details;
  details.Click(IDD_OK);
  AddTyped("NOTES.TXT", details);
  AddTyped("LETTER.DOC", details);
  ASSERT_EQ(g_documentList.count, 2);
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  for (const char* name : {"NOTES.TXT", "LETTER.DOC"}) {
    EXPECT_FALSE(Exists(Path(name))) << name;
    EXPECT_TRUE(Exists(trash + "/files/" + name)) << name;
    const std::vector<uint8_t> info = ReadFile(trash + "/info/" + name + ".trashinfo");
    EXPECT_NE(std::string(info.begin(), info.end()).find("Path=" + Path(name)), std::string::npos) << name;
  }
  const std::vector<uint8_t> kept = ReadFile(trash + "/files/NOTES.TXT");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "notes\r\n");
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
}

// The folder holds 20 characters of To and From and 40 of the Subject without
// a NUL, and OK reads back all of them.
TEST_F(AddDialogsTest, OkKeepsTheWholeWidthOfToFromAndSubject) {
  // 25 letters are 5 more than To holds, so the cut happens in the extraction, before the dialog
  // shows the field.
  WriteText(Path("NOTES.TXT"), "To: " + std::string(25, 't') + "\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  kvr::test::DialogScript details;
  details.Look([](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_TO), std::string(20, 't')); })
      .Type(IDC_ADD_FROM, "Frances Ulrike Marlowe-Smith")  // 28 characters
      .Type(IDC_ADD_SUBJECT, std::string(50, 's'))
      .Click(IDD_OK);
  AddTyped("NOTES.TXT", details);
  // In memory each of these fields ends in a NUL behind its full width, so a field of 20 or 40
  // characters can still be compared as a C string.
  const DocumentRecord r = LastRecord();
  EXPECT_EQ(std::string(r.to), std::string(20, 't')) << "the extraction's 20 are all kept";
  // 15 characters up to the second blank and 5 more, "Marlo", make 20.
  EXPECT_STREQ(r.from, "Frances Ulrike Marlo");
  EXPECT_EQ(std::string(r.subject), std::string(40, 's'));
  // A 25-character To typed in is filed as its first 20.
  kvr::test::DialogScript typed;
  typed.Type(IDC_ADD_TO, "Bartholomew Q. Fitzgerald").Click(IDD_OK);
  AddTyped("NOTES.TXT", typed);
  EXPECT_STREQ(LastRecord().to, "Bartholomew Q. Fitzg");
}

// A To pasted with characters the folder cannot carry keeps the rest; none
// is filed as '?'.
TEST_F(AddDialogsTest, FieldsTakeOnlyWhatTheFolderCarries) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  kvr::test::DialogScript details;
  details.Type(IDC_ADD_TO, "")
      .Paste(IDC_ADD_TO, "\xCE\xA9mega \xE6\x97\xA5\xE6\x9C\xAC Stra\xC3\x9F" "e")  // Ωmega 日本 Straße
      .Click(IDD_OK);
  AddTyped("NOTES.TXT", details);
  // The two blanks in a row are the ones around the two dropped characters, and the sharp s
  // becomes the single byte DF. The literal is split because "e" is a hex digit and would
  // otherwise be read as part of the escape.
  EXPECT_STREQ(LastRecord().to, "mega  Stra\xDF" "e");
}

TEST_F(AddDialogsTest, TheTwoStorageBoxesAndTheSettingsWord) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(StartWithFolder(0, 65535), 0);
  // The states are given as a pair, Delete Added first and External second, so that one comparison
  // covers both boxes.
  const auto checked = [](HWND d) {
    return std::make_pair(IsDlgButtonChecked(d, IDC_ADD_DELETEADDED), IsDlgButtonChecked(d, IDC_ADD_EXTERNAL));
  };
  using Pair = std::pair<UINT, UINT>;
  kvr::test::DialogScript pairRule;
  // The rule works only when a box becomes checked. The settings word may start both boxes
  // checked, and unchecking one leaves the other as it was.
  pairRule.Look([&](HWND d) { EXPECT_EQ(checked(d), Pair(1, 1)) << "both start checked at 65535"; })
      .Click(IDC_ADD_DELETEADDED)
      .Look([&](HWND d) { EXPECT_EQ(checked(d), Pair(0, 1)); })
      .Click(IDC_ADD_DELETEADDED)
      .Look([&](HWND d) { EXPECT_EQ(checked(d), Pair(1, 0)) << "checking one unchecks the other"; })
      .Click(IDC_ADD_EXTERNAL)
      .Look([&](HWND d) { EXPECT_EQ(checked(d), Pair(0, 1)); })
      .Click(IDD_CANCEL);
  AddTyped("NOTES.TXT", pairRule);
  // Cancel comes after several clicks, so the clicks must have changed only a copy of the word.
  EXPECT_EQ(g_settingsWord, 65535);

  // OK stores a changed copy and saves it; AddDocument then acts on it.
  kvr::test::DialogScript deleteOnly;
  // Both boxes start checked again; clicking External takes its check away and leaves Delete Added
  // alone.
  deleteOnly.Click(IDC_ADD_EXTERNAL).Click(IDD_OK);
  AddTyped("NOTES.TXT", deleteOnly);
  EXPECT_EQ(g_settingsWord, 65535 & ~kExternalVolume);
  char saved[16];
  GetProfileString("KVR", "SETTINGS", "", saved, sizeof saved);
  // 65535 without the bit of 8192 that stands for External Volume is 57343; the other bits of the
  // word are kept.
  EXPECT_STREQ(saved, "57343");
  EXPECT_EQ(g_documentList.count, 1);
  // The source goes because the new settings word is stored before the document is added, so the
  // choice already counts for this add.
  EXPECT_FALSE(Exists(Path("NOTES.TXT"))) << "Delete Add File was on";

  // An unchanged copy writes nothing.
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  const std::string profile = ProfileText();
  kvr::test::DialogScript unchanged;
  // Two clicks bring the box back to where it was. External is already unchecked, so checking
  // Delete Added again changes nothing else.
  unchanged.Click(IDC_ADD_DELETEADDED).Click(IDC_ADD_DELETEADDED).Click(IDD_OK);
  AddTyped("NOTES.TXT", unchanged);
  // The directory is the same as in the add before, so remembering it does not change the profile
  // either.
  EXPECT_EQ(ProfileText(), profile);
  EXPECT_EQ(g_documentList.count, 2);
}

TEST_F(AddDialogsTest, TheNextDocumentIdAfter65535Is0) {
  FolderImage image;
  image.AddDocument("Ann", "A.TXT", "a");
  WriteFile(Path("F.KVR"), image.bytes);
  SetProfile("[KVR]\nSETTINGS=127\n");
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(Start("F.KVR"), 0);
  // The counter at its end, set under the open folder (open would call a
  // counter above the documents filed damage).
  kvr::format::PutWord(image.bytes.data() + kvr::format::kLastIdAt, 65535);
  // pwrite goes to the descriptor below the stream and leaves the stream's position alone. The
  // flush after it is there so that an old counter left in the stream's buffer is not used.
  ASSERT_EQ(pwrite(fileno(g_folder.stream), image.bytes.data() + kvr::format::kLastIdAt, 2, kvr::format::kLastIdAt), 2);
  std::fflush(g_folder.stream);
  kvr::test::DialogScript details;
  // The next ID after 65535 does not fit in 16 bits and wraps to 0. The dialog still shows it; the
  // refusal comes only when the add itself runs.
  details.Look([](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_DOCID), "0"); }).Click(IDD_OK);
  AddTyped("NOTES.TXT", details);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Folder full, no Document ID left - F.KVR"});
  CloseFolder();
  // The refused add must leave the folder as it was, byte for byte, the counter at 65535 included.
  EXPECT_EQ(ReadFile(Path("F.KVR")), image.bytes);
}

TEST_F(AddDialogsTest, AFileThatCannotBeOpenedShowsItsPathAndIsReportedByTheAdd) {
  ASSERT_NE(StartWithFolder(), 0);
  // Typed: the dialog shows the path and the ID, and empty fields.
  kvr::test::DialogScript details;
  details
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_ADD_PATH), Dir() + "\\GONE.TXT");
        EXPECT_EQ(Text(d, IDC_ADD_DOCID), "1");
        // With no file to read there is no size, date or field to fill in, but the dialog still
        // opens and can be confirmed.
        for (int id : {IDC_ADD_SIZE, IDC_ADD_DATE, IDC_ADD_TO, IDC_ADD_FROM, IDC_ADD_SUBJECT})
          EXPECT_EQ(Text(d, id), "") << id;
      })
      .Click(IDD_OK);
  AddTyped("GONE.TXT", details);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Open failed for - " + Dir() + "\\GONE.TXT -  1."});

  // Double-clicked: confirmed at once with empty fields and 0/0/0.
  boxes_->Clear();
  // The file must exist at first, or the list would have no line to double-click.
  WriteText(Path("GONE.TXT"), "here when listed");
  ui_->When("OPENBOX")
      .Type(IDC_OPEN_NAME, "*.TXT")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        ASSERT_EQ(FileList(d)[0], "GONE.TXT");
        // The file is removed after the list was filled and before the double-click, so the name
        // is valid in the list and gone from the disk.
        std::filesystem::remove(Path("GONE.TXT"));
      })
      .DoubleClickItem(IDC_OPEN_LIST, 0);
  ASSERT_TRUE(Choose(IDM_ADD));
  // One dialog is from the typed name above; the second belongs to the double-click and was
  // confirmed without being shown.
  ASSERT_EQ(Opened("ADD").size(), 2u);
  EXPECT_FALSE(Opened("ADD")[1].shown);
  EXPECT_TRUE(g_addRequest.confirmed);
  EXPECT_EQ(g_addRequest.month, 0);
  EXPECT_EQ(g_addRequest.day, 0);
  EXPECT_EQ(g_addRequest.year, 0);
  EXPECT_STREQ(g_addRequest.to, "");
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Open failed for - " + Dir() + "\\GONE.TXT -  1."});
  // Both adds were confirmed and then failed on the missing file, so no record may be left behind.
  EXPECT_EQ(g_documentList.count, 0);
}

TEST_F(AddDialogsTest, TheDetailsDialogShowsTheHelpCursorInHelpMode) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  kvr::test::DialogScript details;
  details.Key(VK_F1, true)
      .Look([](HWND d) {
        ASSERT_EQ(g_help.helpMode, 1);
        // The window system asks for a cursor when the mouse moves, so the move is what makes the
        // dialog show the help cursor.
        kvr::test::MoveMouse(GetDlgItem(d, IDC_ADD_TO), 3, 3);
        EXPECT_EQ(kvr::test::CursorShowing(), g_help.cursor);
      })
      .Key(VK_ESCAPE)
      .Look([](HWND d) {
        // Escape ended help mode and not the dialog, since this step and the Cancel after it can
        // still be played.
        EXPECT_EQ(g_help.helpMode, 0);
        // The arrow is set first, because the help cursor would otherwise still be showing from
        // before and the check could fail for that reason alone. The mouse then goes to another
        // point, so that it really moves.
        SetCursor(LoadCursor(0, IDC_ARROW));
        kvr::test::MoveMouse(GetDlgItem(d, IDC_ADD_TO), 4, 4);
        EXPECT_NE(kvr::test::CursorShowing(), g_help.cursor) << "left to default processing";
      })
      .Click(IDD_CANCEL);
  AddTyped("NOTES.TXT", details);
  EXPECT_TRUE(ui_->problems().empty());
}

// ---------------------------------------------------------------- drops

TEST_F(AddDialogsTest, ThreeDroppedFilesWithCancelOnTheSecondFilesOnlyTheFirst) {
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) WriteText(Path(name), "plain\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  const std::string profile = ProfileText();
  // The scripts for one template are used in the order queued: OK goes to the first file and
  // Cancel to the second. A third dialog would find no script.
  ui_->When("ADD").Click(IDD_OK);
  ui_->When("ADD").Click(IDD_CANCEL);
  kvr::test::DropFiles(window_, {Path("ONE.TXT"), Path("TWO.TXT"), Path("THREE.TXT")});
  const auto texts = PaintedTexts();
  EXPECT_EQ(Opened("ADD").size(), 2u) << "the third file's dialog never opens";
  ASSERT_EQ(g_documentList.count, 1);
  EXPECT_STREQ(LastRecord().storedName, "ONE     TXT ");
  // The heading and one document.
  EXPECT_EQ(texts.size(), 2u) << "the list shows the filed one";
  EXPECT_EQ(ProfileText(), profile) << "a drop does not remember a directory";
}

// A drop's files are filed in one run: each dialog shows the ID its file will
// get, and the folder holds them in the order dropped.
TEST_F(AddDialogsTest, EachFileOfADropShowsTheIdItGetsAndAllAreFiledInOrder) {
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) WriteText(Path(name), std::string("plain ") + name);
  ASSERT_NE(StartWithFolder(), 0);
  // The lambda takes the ID by value, because it runs only after this loop has ended and its
  // variable is gone.
  for (const char* id : {"1", "2", "3"}) {
    ui_->When("ADD").Look([id](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_DOCID), id); }).Click(IDD_OK);
  }
  kvr::test::DropFiles(window_, {Path("ONE.TXT"), Path("TWO.TXT"), Path("THREE.TXT")});
  // The dialogs open while messages are handled, so the scripts are played here and not when the
  // files are dropped.
  kvr::test::PumpMessages();
  ASSERT_EQ(g_documentList.count, 3);
  EXPECT_STREQ(FirstRecord().storedName, "ONE     TXT ");
  EXPECT_STREQ(LastRecord().storedName, "THREE   TXT ");
  EXPECT_EQ(PaintedTexts().size(), 4u) << "the heading and the three lines";
  // On disk too: opened again (every open examines the whole index).
  const std::string name = g_folder.folderName;
  CloseFolder();
  ASSERT_TRUE(OpenFolder(name.c_str()));
  EXPECT_EQ(g_documentList.count, 3);
  EXPECT_TRUE(ui_->problems().empty());
}

// A dialog of an add runs the message loop: a drop taken meanwhile must not
// take over the AddRequest the open dialog fills.
TEST_F(AddDialogsTest, ADropThatComesWhileADetailsDialogWaitsIsFiledAfterIt) {
  WriteText(Path("FIRST.TXT"), "To: First reader\r\n");
  WriteText(Path("SECOND.TXT"), "To: Second reader\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  ui_->When("ADD")
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_ADD_PATH), Dir() + "\\FIRST.TXT");
        // The main window is disabled under the dialog and takes no drop now.
        EXPECT_EQ(kvr::test::DropMime(window_, "text/uri-list", "file://" + Path("SECOND.TXT") + "\r\n"), FALSE);
      })
      .Type(IDC_ADD_SUBJECT, "typed for the first")
      .Click(IDD_OK);
  ui_->When("ADD")
      .Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_ADD_PATH), Dir() + "\\SECOND.TXT"); })
      .Click(IDD_OK);
  // Both are taken before either is filed: the second arrives in the first's dialog.
  kvr::test::DropFiles(window_, {Path("FIRST.TXT")});
  kvr::test::DropFiles(window_, {Path("SECOND.TXT")});
  // The first drop's dialog opens in here and handles messages itself, and among them it meets the
  // second drop, which has to wait until the first document is filed.
  kvr::test::PumpMessages();
  ASSERT_EQ(g_documentList.count, 2);
  const DocumentRecord first = FirstRecord();
  EXPECT_STREQ(first.storedName, "FIRST   TXT ");
  EXPECT_EQ(std::string(first.to), "First reader        ");
  // The subject typed into the first dialog and the first file's name are in one record, so the
  // second drop did not overwrite the request halfway.
  EXPECT_STREQ(first.subject, "typed for the first");
  EXPECT_STREQ(LastRecord().storedName, "SECOND  TXT ");
  EXPECT_EQ(Opened("ADD").size(), 2u);
  EXPECT_EQ(ui_->UnusedScripts(), 0);
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(AddDialogsTest, ADroppedWordDocumentIsFiledAtOnceAndAPlainTextFileWaits) {
  WriteText(Path("REPORT.DOC"), Word2Document("Quarterly Report", "Survey work", "Dana Whitcombe"));
  WriteText(Path("MAIL.TXT"), kMail);
  ASSERT_NE(StartWithFolder(), 0);
  ui_->When("ADD")
      .Look([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_ADD_PATH), Dir() + "\\MAIL.TXT");
        EXPECT_EQ(Text(d, IDC_ADD_FROM), "Ann Smith <ann@examp");
      })
      .Click(IDD_OK);
  kvr::test::DropFiles(window_, {Path("REPORT.DOC"), Path("MAIL.TXT")});
  kvr::test::PumpMessages();
  // Both files open a details dialog, but the Word document's stays hidden and takes no script, so
  // the single script queued above is left for the mail.
  const auto details = Opened("ADD");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_FALSE(details[0].shown);
  EXPECT_TRUE(details[1].shown);
  ASSERT_EQ(g_documentList.count, 2);
  const DocumentRecord first = FirstRecord();
  // The title goes to To and the author to From. These fields come from the document's summary and
  // are not filled up with blanks.
  EXPECT_STREQ(first.to, "Quarterly Report");
  EXPECT_STREQ(first.subject, "Survey work");
  EXPECT_STREQ(first.from, "Dana Whitcombe");
  EXPECT_STREQ(first.storedName, "REPORT  DOC ");
  // A dropped file's whole path is the file name; there is no directory.
  EXPECT_STREQ(g_addRequest.sourceDirectory, "");
  // The request still holds the file handled last, the mail. A typed name is split into directory
  // and name; this short dropped path is not.
  EXPECT_EQ(std::string(g_addRequest.fileName), Dir() + "\\MAIL.TXT");
  EXPECT_TRUE(boxes_->texts().empty());
}

// A PDF, a .docx, an .odt and a saved mail show their own fields, the mail its
// own date, and wait for the user as plain text does.
TEST_F(AddDialogsTest, DroppedDocumentsOfTodayShowTheirOwnFieldsForChecking) {
  kvr::fixtures::PdfSpec pdf;
  pdf.title = "Quarterly report";
  pdf.author = "Dana Whitcombe";
  pdf.subject = "Survey work";
  pdf.pages = {{"text"}};
  WriteText(Path("REPORT.PDF"), kvr::fixtures::MakePdf(pdf));
  WriteText(Path("NOTES.DOCX"), kvr::fixtures::MakeDocx("Site notes", "Marta Quill", "East fence", "<w:p/>"));
  // This document names no author, so From must stay empty in the dialog.
  WriteText(Path("PLAN.ODT"), kvr::fixtures::MakeOdt("<dc:title>Plan</dc:title><dc:subject>North</dc:subject>", ""));
  WriteText(Path("NOTE.EML"),
            "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>\r\nTo: Marta\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
            "Date: Fri, 04 Jun 1993 12:00:00 +0000\r\nMIME-Version: 1.0\r\n\r\nHallo\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  const struct {
    const char* to;
    const char* from;
    const char* subject;
  } shown[] = {{"Quarterly report", "Dana Whitcombe", "Survey work"},
               {"Site notes", "Marta Quill", "East fence"},
               {"Plan", "", "North"},
               {"Marta", "J\xF6rg <j@example.org>", "Gr\xFC\xDF" "e"}};  // Windows-1252, as dialogs hold text
  // The lambdas run after the loop, but `s` refers to an element of `shown`, which lives until the
  // end of the test, so taking it by reference holds here.
  for (const auto& s : shown) {
    ui_->When("ADD")
        .Look([&](HWND d) {
          EXPECT_EQ(Text(d, IDC_ADD_TO), s.to);
          EXPECT_EQ(Text(d, IDC_ADD_FROM), s.from);
          EXPECT_EQ(Text(d, IDC_ADD_SUBJECT), s.subject);
          // Only the mail brings its own date. The other three show the time at which this test
          // wrote them, so their date is not compared.
          if (std::strcmp(s.to, "Marta") == 0) {
            EXPECT_EQ(Text(d, IDC_ADD_DATE), "6/4/93");
          }
        })
        .Click(IDD_OK);
  }
  // The order must be that of `shown`, since the scripts are handed out in turn and a swap would
  // compare one file's fields with another's.
  kvr::test::DropFiles(window_, {Path("REPORT.PDF"), Path("NOTES.DOCX"), Path("PLAN.ODT"), Path("NOTE.EML")});
  kvr::test::PumpMessages();
  const auto details = Opened("ADD");
  ASSERT_EQ(details.size(), 4u);
  for (const auto& d : details) EXPECT_TRUE(d.shown);
  ASSERT_EQ(g_documentList.count, 4);
  EXPECT_STREQ(FirstRecord().to, "Quarterly report");
  const DocumentRecord mail = LastRecord();
  EXPECT_STREQ(mail.subject, "Gr\xFC\xDF" "e");
  EXPECT_EQ(mail.year, 93);
  EXPECT_EQ(mail.month, 6);
  EXPECT_EQ(mail.day, 4);
  EXPECT_TRUE(boxes_->texts().empty());
}

// A USB disk as the desktop mounts it: a file dragged from it with External
// Volume checked is filed as a reference to the disk's label, and Extract
// brings it back from the disk's letter wherever the disk is mounted later,
// but not from another disk.
TEST_F(AddDialogsTest, AFileDroppedFromAUsbDiskIsFiledAsAReferenceToItsLabel) {
  const std::string report = Word2Document("Quarterly Report", "Survey work", "Dana Whitcombe");
  std::filesystem::create_directories(Path("usb/DIR"));
  WriteText(Path("usb/DIR/REPORT.DOC"), report);
  std::filesystem::create_directories(Path("other/DIR"));
  // The other disk has a file of the same path but different content, so an extraction from the
  // wrong disk would show in the last comparison.
  WriteText(Path("other/DIR/REPORT.DOC"), "another disk's report");
  std::filesystem::create_directories(Path("out"));
  kvr::test::MountTableOverride disks({{Path("usb"), "/dev/sdb1", "ARCHIVE1", "1234-ABCD", true}});
  ASSERT_NE(StartWithFolder(0, static_cast<WORD>(kColumnBits | kExternalVolume)), 0);
  kvr::test::DropFiles(window_, {Path("usb/DIR/REPORT.DOC")});
  kvr::test::PumpMessages();
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts().at(0);
  ASSERT_EQ(g_documentList.count, 1);
  const DocumentRecord filed = FirstRecord();
  EXPECT_EQ(filed.flags, kvr::format::kExternalFlag);
  // The size is that of the document, although the folder stores only the short reference.
  EXPECT_EQ(filed.size, static_cast<LONG>(report.size()));
  std::vector<uint8_t> bytes = ReadFile(Path("F.KVR"));
  const std::string tail(bytes.begin() + static_cast<long>(filed.bodyOffset), bytes.end());
  // The reference holds the label and the directory but not the file's name: 14 characters, a NUL
  // and the closing 1A byte make 16. The length is given because the literal has a NUL inside.
  EXPECT_EQ(tail, std::string("ARCHIVE1:\\DIR\\\0\x1A", 16));

  // Out, then back at another place, with another disk beside it.
  disks.Set({});
  // While the disk is out, its letter leads nowhere.
  EXPECT_EQ(kvr::dos::DriveDirectory('D'), "");
  // The other disk stands first in the table and still must not get D, which stays with the disk
  // labelled ARCHIVE1; it gets E instead.
  disks.Set({{Path("other"), "/dev/sdc1", "OTHER", "9999-0000", true},
             {Path("usb2"), "/dev/sdb1", "ARCHIVE1", "1234-ABCD", true}});
  // The files move along to the new mount point; without this the letter would lead to a directory
  // that does not exist.
  std::filesystem::rename(Path("usb"), Path("usb2"));
  EXPECT_EQ(kvr::dos::DriveDirectory('D'), Path("usb2")) << "its letter again";
  ui_->When("EXTRACT").Type(IDC_EX_TARGET, DosDir() + "out\\REPORT.DOC").Click(IDD_OK);
  // The first answer names the wrong disk. It is refused with a message and the question comes
  // again, so a second "MV" script is needed.
  ui_->When("MV").Type(IDC_MV_DRIVE, "E").Click(IDD_OK);
  ui_->When("MV").Type(IDC_MV_DRIVE, "D").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Volume ARCHIVE1 is not in drive E:"});
  const std::vector<uint8_t> extracted = ReadFile(Path("out/REPORT.DOC"));
  // Equal bytes show that the file came from the disk with the right label and was copied whole.
  EXPECT_EQ(std::string(extracted.begin(), extracted.end()), report);
}

TEST_F(AddDialogsTest, LongDroppedPathsAreSplitAndOnlyOnesThatFitNeitherFormAreLeftOut) {
  // A directory whose DOS form makes the whole path 120 characters long.
  std::string host = dir_;
  const std::string name = "MEMO.TXT";
  const size_t want = 120 - (Dir().size() - dir_.size());  // DOS form minus host form
  while (host.size() + 1 + name.size() < want) {
    // The 2 taken off stands for the slash before this directory and the one before the name. With
    // 118 wanted and a scratch path of 40, the pieces are 30, 30 and 6 letters: 40 + 31 + 31 + 7 =
    // 109, and "/MEMO.TXT" brings it to 118.
    host += "/" + std::string(std::min<size_t>(30, want - host.size() - name.size() - 2), 'd');
    ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
  }
  const std::string longPath = host + "/" + name;
  // The name alone is 134 characters long, so splitting the path into directory and name does not
  // help.
  const std::string tooLong = Path(std::string(130, 'n') + ".TXT");
  WriteText(longPath, kMark + "To: Far down\r\n");
  WriteText(tooLong, kMark + "To: Never\r\n");
  WriteText(Path("SHORT.TXT"), kMark + "To: Near\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  // This guards the test itself: if the path did not come out at 120 characters, the checks below
  // would no longer cover the long case.
  ASSERT_EQ(kvr::dos::TakeOutsideName(longPath, kSourcePathRoom).dos.size(), 120u);

  kvr::test::DropFiles(window_, {longPath, tooLong, Path("SHORT.TXT")});
  kvr::test::PumpMessages();
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Path too long - " + tooLong});
  ASSERT_EQ(g_documentList.count, 2) << "the file after the refused one is filed too";
  // The long path was split into its directory and its name, and the stored name comes from the
  // short second part.
  const DocumentRecord first = FirstRecord();
  EXPECT_STREQ(first.storedName, "MEMO    TXT ");
  EXPECT_EQ(std::string(first.to), "Far down            ");
  EXPECT_STREQ(LastRecord().storedName, "SHORT   TXT ");
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  // The first body starts at 16644, which is 260 + 128 * 128, behind the index. The 16 bytes
  // compared are the 2 of the mark and the 14 of the To line.
  const std::string body(bytes.begin() + 16644, bytes.begin() + 16644 + 16);
  EXPECT_EQ(body, kMark + "To: Far down\r\n") << "copied from the file the long path names";
}

// A FIFO would block the details dialog's read for ever and a directory has
// no bytes to file: both are refused, and the files after them go on.
// A drop that holds the open folder (by its name or a hard link) or another
// folder, with Delete Added File on: each folder is named and left as it is;
// the other files are filed and deleted.
TEST_F(AddDialogsTest, AFolderInADropIsRefusedAndTheOtherFilesAreFiled) {
  WriteText(Path("ONE.TXT"), "To: One\r\n");
  WriteText(Path("TWO.TXT"), "To: Two\r\n");
  MakeFolder("OTHER.KVR", 1);
  ASSERT_NE(StartWithFolder(0, kColumnBits | kDeleteAddedFile), 0);
  ASSERT_EQ(link(Path("F.KVR").c_str(), Path("LINK.KVR").c_str()), 0);
  const auto other = ReadFile(Path("OTHER.KVR"));
  for (int i = 0; i < 5; ++i) ui_->When("ADD").Click(IDD_OK);
  kvr::test::DropFiles(window_,
                       {Path("ONE.TXT"), Path("F.KVR"), Path("LINK.KVR"), Path("OTHER.KVR"), Path("TWO.TXT")});
  kvr::test::PumpMessages();
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Cannot file a folder into a folder - " + Dir() + "\\F.KVR",
                                                       "?Cannot file a folder into a folder - " + Dir() + "\\LINK.KVR",
                                                       "?Cannot file a folder into a folder - " + Dir() + "\\OTHER.KVR"}));
  ASSERT_EQ(g_documentList.count, 2);
  EXPECT_STREQ(FirstRecord().storedName, "ONE     TXT ");
  EXPECT_STREQ(LastRecord().storedName, "TWO     TXT ");
  EXPECT_FALSE(Exists(Path("ONE.TXT")));
  EXPECT_FALSE(Exists(Path("TWO.TXT")));
  EXPECT_TRUE(Exists(Path("F.KVR")));
  EXPECT_TRUE(Exists(Path("LINK.KVR")));
  EXPECT_TRUE(SameBytes(ReadFile(Path("OTHER.KVR")), other));
  EXPECT_TRUE(CheckMessages(Path("F.KVR")).empty());
}

// A FIFO would block the details dialog's read for ever and a directory has
// no bytes to file: both are refused, and the files after them go on.
TEST_F(AddDialogsTest, ADroppedFifoOrDirectoryIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("PIPE.TXT").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("LETTERS").c_str(), 0755), 0);
  const std::string body = kMark + "To: Near\r\n";
  WriteText(Path("SHORT.TXT"), body);
  ASSERT_NE(StartWithFolder(), 0);
  // Read after the start, as the basis for the comparison of sizes at the end.
  const auto before = ReadFile(Path("F.KVR"));
  kvr::test::DropFiles(window_, {Path("PIPE.TXT"), Path("LETTERS"), Path("SHORT.TXT")});
  kvr::test::PumpMessages();
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Not a regular file - " + Dir() + "\\PIPE.TXT",
                                                       "?Not a regular file - " + Dir() + "\\LETTERS"}));
  ASSERT_EQ(g_documentList.count, 1);
  EXPECT_STREQ(LastRecord().storedName, "SHORT   TXT ");
  // The extra byte is the 1A that closes a body. The index entry adds nothing, because its place
  // is in the file from the beginning.
  EXPECT_EQ(ReadFile(Path("F.KVR")).size(), before.size() + body.size() + 1) << "only SHORT.TXT's body";
}

// A dropped name from another script is filed: its stored name takes '_' for
// each letter the code page lacks, the details dialog shows the path with its
// own letters, and its fields come from its content. A file that the stand-in
// name would name already is refused instead of being taken for it.
TEST_F(AddDialogsTest, ADroppedNameFromAnotherScriptIsFiledUnderAStandIn) {
  const std::string memo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\xA1\xE3\x83\xA2.pdf";  // 日本語メモ.pdf
  const std::string report = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";                    // Отчёт.txt
  WriteText(Path(memo), "To: Tanaka\r\n");
  WriteText(Path(report), "To: J\xC3\xBCrgen\r\n");
  WriteText(Path("__.txt"), "a file really called so\r\n");
  WriteText(Path("\xCE\xA9\xCE\xA9.txt"), "stands in as __.txt\r\n");  // ΩΩ.txt
  ASSERT_NE(StartWithFolder(), 0);
  std::vector<std::string> shown;
  for (int i = 0; i < 2; ++i) {
    ui_->When("ADD").Look([&](HWND d) { shown.push_back(kvr::test::ShownLines(d, IDC_ADD_PATH).at(0)); }).Click(IDD_OK);
  }
  kvr::test::DropFiles(window_, {Path(memo), Path(report), Path("\xCE\xA9\xCE\xA9.txt")});
  kvr::test::PumpMessages();
  ASSERT_EQ(g_documentList.count, 2);
  EXPECT_STREQ(FirstRecord().storedName, "_____   pdf ");
  EXPECT_EQ(std::string(FirstRecord().to), "Tanaka" + std::string(14, ' '));
  EXPECT_STREQ(LastRecord().storedName, "_____   txt ");
  EXPECT_EQ(std::string(LastRecord().to), "J\xFCrgen" + std::string(14, ' '));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find(memo), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find(report), std::string::npos) << shown[1];
  ASSERT_EQ(boxes_->texts().size(), 1u);
  EXPECT_EQ(boxes_->texts()[0].rfind("?Name is ambiguous - ", 0), 0u) << boxes_->texts()[0];
  EXPECT_NE(boxes_->texts()[0].find("<U+03A9><U+03A9>.txt"), std::string::npos) << boxes_->texts()[0];
}

// The Add dialog's list shows a file named in another script with its own
// letters; picked, it is filed under its stand-in as a drop is.
TEST_F(AddDialogsTest, TheFileListShowsANameFromAnotherScriptAndFilesIt) {
  const std::string memo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\xA1\xE3\x83\xA2.txt";  // 日本語メモ.txt
  WriteText(Path(memo), kMark + "To: Tanaka\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  std::vector<std::string> shown, given;
  // What a pick of the line puts in the name box is its stand-in name.
  ui_->When("OPENBOX")
      .Type(IDC_OPEN_NAME, "*.TXT")
      .Click(IDD_OK)
      .Look([&](HWND d) {
        shown = kvr::test::ShownLines(d, IDC_OPEN_LIST);
        given = FileList(d);
      })
      .Type(IDC_OPEN_NAME, "_____.txt")
      .Click(IDD_OK);
  std::string path;
  ui_->When("ADD").Look([&](HWND d) { path = kvr::test::ShownLines(d, IDC_ADD_PATH).at(0); }).Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_ADD));
  EXPECT_NE(path.find(memo), std::string::npos) << path;
  const auto at = std::find(shown.begin(), shown.end(), memo);
  ASSERT_NE(at, shown.end()) << "the list shows the name with its letters";
  ASSERT_EQ(given.size(), shown.size());
  EXPECT_EQ(given[static_cast<size_t>(at - shown.begin())], "_____.txt");
  ASSERT_EQ(g_documentList.count, 1);
  EXPECT_STREQ(LastRecord().storedName, "_____   txt ");
  EXPECT_EQ(std::string(LastRecord().to), "Tanaka" + std::string(14, ' '));
  EXPECT_TRUE(boxes_->texts().empty());
}

// The fields cannot hold a letter the folder cannot store: the edit refuses
// it, and a tooltip at the edit names it and says why.
TEST_F(AddDialogsTest, ARefusedLetterIsNamedInATooltipAtTheEdit) {
  WriteText(Path("NOTES.TXT"), "notes\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  std::string tip;
  kvr::test::DialogScript details;
  details.Type(IDC_ADD_TO, "")
      .TypeHost(IDC_ADD_TO, "Ann \xCE\xA9")  // Ann Ω
      .Look([&](HWND) { tip = kvr::test::LastEditRefusal(); })
      .Click(IDD_OK);
  AddTyped("NOTES.TXT", details);
  EXPECT_EQ(tip, "\xCE\xA9 cannot be stored in a folder");
  EXPECT_STREQ(LastRecord().to, "Ann ");
}

TEST_F(AddDialogsTest, OnlyLocalFilesCountInADrop) {
  WriteText(Path("A B.TXT"), kMark + "To: Spaced\r\n");
  ASSERT_NE(StartWithFolder(), 0);
  struct Case {
    const char* what;
    const char* mime;
    std::string payload;
    bool taken;
  };
  // Only a file list whose entries have no host or "localhost" counts. The plain text names a file
  // that exists and is still not taken, because its type is not a list of files.
  const Case cases[] = {
      {"a web address", "text/uri-list", "https://example.org/A%20B.TXT\r\n", false},
      {"another machine's file", "text/uri-list", "file://fileserver" + dir_ + "/A%20B.TXT\r\n", false},
      {"plain text", "text/plain", Path("A B.TXT"), false},
      {"a local file, percent-encoded", "text/uri-list", "file://" + dir_ + "/A%20B.TXT\r\n", true},
      {"localhost", "text/uri-list", "file://localhost" + dir_ + "/A%20B.TXT\r\n", true},
  };
  int filed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The drop's own result already tells the source whether it was taken; the document is filed
    // afterwards, while messages are handled.
    EXPECT_EQ(kvr::test::DropMime(window_, c.mime, c.payload), c.taken ? TRUE : FALSE);
    kvr::test::PumpMessages();
    filed += c.taken ? 1 : 0;
    EXPECT_EQ(g_documentList.count, filed);
  }
  // The %20 of the address has become a blank in the name, which is then filled up to 8
  // characters.
  EXPECT_STREQ(LastRecord().storedName, "A B     TXT ");
  EXPECT_TRUE(boxes_->texts().empty());
  // The two files taken were filed without waiting, and each still opened a hidden details dialog;
  // the three refused drops opened none.
  EXPECT_EQ(Opened("ADD").size(), 2u);
}

TEST_F(AddDialogsTest, WithNoFolderOpenADropAndTheAddCommandTouchNothing) {
  WriteText(Path("NOTES.TXT"), kMark + "To: Ann\r\n");
  SetProfile("[KVR]\nSETTINGS=127\n");
  // Start is given no folder here, so the program runs with none open.
  ASSERT_NE(Start(), 0);
  const std::string profile = ProfileText();
  kvr::test::DropFiles(window_, {Path("NOTES.TXT")});
  kvr::test::PumpMessages();
  ASSERT_TRUE(Choose(IDM_ADD));
  // One message comes from the drop and one from the command.
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?No folder open.", "?No folder open."}));
  EXPECT_EQ(boxes_->boxes()[0].flags, MB_OK | MB_ICONQUESTION);
  // The check for an open folder comes before any dialog, so not even the file dialog appears.
  EXPECT_TRUE(ui_->dialogs().empty());
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(ProfileText(), profile);
  EXPECT_TRUE(Exists(Path("NOTES.TXT")));
}

}  // namespace
}  // namespace kvr::testing
