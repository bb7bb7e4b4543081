#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/test_support.h"
#include "resources/kvr.h"
#include "shell/extract.h"
#include "retrieve/selection_list.h"
#include "shell/view.h"
#include "shell_fixture.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/documents/document_fixtures.h"

namespace kvr::testing {
namespace {

// Builds a body whose text starts at byte 384, with its length stored low byte first at bytes 52
// to 55. For "Dear Bob,\nthe letter." the length is 21, so byte 52 is 0x15, the next three are 0,
// and the body is 405 bytes long. View has to show the text alone, while Extract has to copy all
// 405 bytes.
std::string WordDocument(const std::string& text) {
  std::string doc(384, '\0');
  doc.replace(0, 2, "\xDB\xA5");
  const auto n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) doc[52 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return doc + text;
}

class ViewExtractTest : public ShellTest {
 protected:
  // 1 NOTE.TXT, 2 LETTER12.DOC, 3 FAX.TIF on the volume ARCHIVE1, 4 deleted.
  void Begin(WORD settings) {
    FolderImage image;
    // The second line needs the list box's whole width, as it is before the
    // dialog is first shown.
    image.AddDocument("Ann", "NOTE.TXT", "first line\r\nsecond line: the quick brown fox jumps\r\n");
    image.AddDocument("Bob", "LETTER12.DOC", WordDocument("Dear Bob,\nthe letter."));
    image.AddDocument("Cy", "FAX.TIF", std::string("ARCHIVE1:\\FAXES\\") + '\0', kvr::format::kExternalFlag);
    image.AddDocument("Di", "GONE.TXT", "gone", kvr::format::kDeletedFlag);
    // An external document's size is its file's, as it was filed: "II*-fax".
    kvr::format::PutLong(image.bytes.data() + image.SlotOffset(3) + kvr::format::kSizeAt, 7);
    WriteFile(Path("F.KVR"), image.bytes);
    std::filesystem::create_directories(dir_ + "/out");
    std::filesystem::create_directories(dir_ + "/vol/FAXES");
    WriteText(dir_ + "/vol/FAXES/FAX.TIF", "II*-fax");
    std::filesystem::create_directories(dir_ + "/other/FAXES");
    WriteText(dir_ + "/other/FAXES/FAX.TIF", "another disk's fax");
    SetProfile("[KVR]\nSETTINGS=" + std::to_string(settings) + "\nDefaultPath=" + DosDir() + "out\n[Drives]\nA=" +
               dir_ + "/vol\nB=" + dir_ + "/other\n[Labels]\nA=ARCHIVE1\nB=OTHER\n[Extensions]\ndoc=winword.exe ^.doc\n");
    ASSERT_NE(Start("F.KVR"), 0);
    ShowLines(10);
  }
  void SelectLine(int index) { Click(20, (index + 1) * LineHeight() + 1); }
  void DoubleClickLine(int index) {
    kvr::test::DoubleClickClient(window_, 20, (index + 1) * LineHeight() + 1);
    kvr::test::PumpMessages();
  }
  static std::vector<std::string> Lines(HWND dialog) { return ListItems(dialog, IDC_VIEW_TEXT); }
  std::string Out(const std::string& name) const { return dir_ + "/out/" + name; }
  std::string DosOut(const std::string& name) const { return DosDir() + "out\\" + name; }
  std::string Slurp(const std::string& path) const {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(ViewExtractTest, ViewShowsTheSelectedDocumentAndGreysTheArrowsAtOneOfOne) {
  Begin(65535);
  const auto checkFirst = [](HWND d) {
    EXPECT_EQ(WindowText(d), "View Document - 1 of 1");
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"first line", "second line: the quick brown fox jumps"}));
    EXPECT_NE(Text(d, IDC_VIEW_INDEXLINE).find("NOTE"), std::string::npos) << Text(d, IDC_VIEW_INDEXLINE);
  };
  // At 1 of 1 there is nowhere to move: both arrows are greyed, and the focus
  // the dialog manager would give the first of them goes to Ok.
  const auto nowhereToMove = [](HWND d) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_VIEW_PREVIOUS)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_VIEW_NEXT)));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDD_OK));
  };
  ui_->When("VIEWBOX").Look(checkFirst).Look(nowhereToMove).Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_VIEW));  // nothing selected yet: the first document
  ASSERT_EQ(ui_->OpenedNames(), std::vector<std::string>{"VIEWBOX"});
  EXPECT_EQ(ui_->dialogs()[0].result, 0);
  EXPECT_EQ(g_currentHandle, 0) << "View freed its SelectionList";

  SelectLine(1);
  ui_->When("VIEWBOX")
      .Look([](HWND d) { EXPECT_EQ(Lines(d), (std::vector<std::string>{"Dear Bob,", "the letter."})); })
      .Key(VK_ESCAPE);
  ASSERT_TRUE(Choose(IDM_VIEW));
  ASSERT_EQ(ui_->dialogs().size(), 2u);
  EXPECT_EQ(ui_->dialogs()[1].result, IDD_CANCEL);

  // A record on the way to the selected line that cannot be locked.
  kvr::memory_faults::FailLock(1);
  ASSERT_TRUE(Choose(IDM_VIEW));
  kvr::memory_faults::Reset();
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash Extract -  1."});
  EXPECT_EQ(ui_->dialogs().size(), 2u);

  CloseFolder();
  ASSERT_TRUE(Choose(IDM_VIEW));
  EXPECT_EQ(ui_->dialogs().size(), 2u) << "no folder: nothing to view";
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

TEST_F(ViewExtractTest, ViewMovesThroughASelectionListAndStopsAtBothEnds) {
  Begin(65535);
  std::vector<HGLOBAL> records;
  for (HGLOBAL h = g_documentList.first; h != 0;) {
    records.push_back(h);
    const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
    const HGLOBAL next = r->next;
    GlobalUnlock(h);
    h = next;
  }
  g_currentHandle = MakeSelectionList(records.data(), static_cast<WORD>(records.size()));
  ASSERT_NE(g_currentHandle, 0);
  const auto at = [](int position, std::vector<std::string> lines) {
    return [position, lines](HWND d) {
      EXPECT_EQ(WindowText(d), "View Document - " + std::to_string(position) + " of 4");
      EXPECT_EQ(Lines(d), lines) << position;
    };
  };
  const std::vector<std::string> first{"first line", "second line: the quick brown fox jumps"};
  const std::vector<std::string> external{".... Document is on an External Volume ....", "ARCHIVE1:\\FAXES\\"};
  const std::vector<std::string> deleted{".... Text not available, document deleted ...."};
  // At either end the move that would do nothing is greyed.
  const auto moves = [](bool previous, bool next) {
    return [previous, next](HWND d) {
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_VIEW_PREVIOUS)) != FALSE, previous);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_VIEW_NEXT)) != FALSE, next);
    };
  };
  ui_->When("VIEWBOX")
      .Look(at(1, first))
      .Look(moves(false, true))
      .Click(IDC_VIEW_NEXT)
      .Look(moves(true, true))
      .Click(IDC_VIEW_NEXT)
      .Look(at(3, external))
      .Click(IDC_VIEW_NEXT)
      .Look(at(4, deleted))
      .Look(moves(true, false))
      .Click(IDC_VIEW_PREVIOUS)
      .Look(at(3, external))
      .Click(IDD_CANCEL);
  EXPECT_EQ(RunViewDialog(window_), IDD_CANCEL);
  EXPECT_EQ(ui_->UnusedScripts(), 0);
  EXPECT_TRUE(ui_->problems().empty());
}

TEST_F(ViewExtractTest, DoubleClickViewsOrExtractsAsBit15Says) {
  Begin(65535);
  ui_->When("VIEWBOX").Look([](HWND d) { EXPECT_EQ(Lines(d).at(0), ".... Document is on an External Volume ...."); })
      .Click(IDD_OK);
  DoubleClickLine(2);
  ASSERT_EQ(ui_->OpenedNames(), std::vector<std::string>{"VIEWBOX"});

  g_settingsWord = static_cast<WORD>(65535 & ~kDoubleClickView & ~kLaunchApplication);
  DoubleClickLine(0);
  ASSERT_EQ(ui_->dialogs().size(), 2u);
  EXPECT_EQ(ui_->dialogs()[1].templateName, "EXTRACT");
  EXPECT_FALSE(ui_->dialogs()[1].shown) << "confirmed itself with the proposed name";
  EXPECT_EQ(Slurp(Out("NOTE.TXT")), "first line\r\nsecond line: the quick brown fox jumps\r\n");

  // Again: the name is taken, so the first free one is proposed and used.
  WriteText(Out("NOTE.TXT"), "changed by the user");
  DoubleClickLine(0);
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  ASSERT_EQ(ui_->dialogs().size(), 3u);
  EXPECT_FALSE(ui_->dialogs()[2].shown);
  EXPECT_EQ(Slurp(Out("NOTE(2).TXT")), "first line\r\nsecond line: the quick brown fox jumps\r\n");
  EXPECT_EQ(Slurp(Out("NOTE.TXT")), "changed by the user");
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// The proposal is the first name no file has, in the proposed directory,
// whatever the case of the names there; a name the user types that is taken
// still gets the message, and the dialog comes back with a free one.
TEST_F(ViewExtractTest, ExtractProposesTheFirstFreeName) {
  Begin(65535 & ~kLaunchApplication);
  struct Case {
    std::vector<std::string> taken;  // files in the directory
    std::string proposed;
  } cases[] = {
      {{}, "NOTE.TXT"},
      {{"NOTE.TXT"}, "NOTE(2).TXT"},
      {{"note.txt"}, "NOTE(2).TXT"},
      {{"NOTE.TXT", "NOTE(2).TXT", "note(3).txt"}, "NOTE(4).TXT"},
      {{"NOTE(2).TXT"}, "NOTE.TXT"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ + "/out");
    std::filesystem::create_directories(dir_ + "/out");
    for (const std::string& name : c.taken) WriteText(Out(name), "taken");
    ui_->When("EXTRACT")
        .Look([&](HWND d) { EXPECT_EQ(Text(d, IDC_EX_TARGET), DosOut(c.proposed)) << c.proposed; })
        .Click(IDD_CANCEL);
    ASSERT_TRUE(Choose(IDM_EXTRACT));
  }
  WriteText(Out("NOTE.TXT"), "taken");  // beside NOTE(2).TXT of the last case
  boxes_->Clear();
  ui_->When("EXTRACT").Type(IDC_EX_TARGET, DosOut("NOTE.TXT")).Click(IDD_OK);
  ui_->When("EXTRACT")
      .Look([this](HWND d) { EXPECT_EQ(Text(d, IDC_EX_TARGET), DosOut("NOTE(3).TXT")); })
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open Failed, File already exits - " + DosOut("NOTE.TXT")});
  EXPECT_EQ(Slurp(Out("NOTE.TXT")), "taken");
  EXPECT_EQ(Slurp(Out("NOTE(3).TXT")), "first line\r\nsecond line: the quick brown fox jumps\r\n");
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// A stored name of blanks names no file: a double click does not confirm at
// once, the dialog says why, proposes only the directory and waits.
TEST_F(ViewExtractTest, AStoredNameWithoutALetterIsNeverProposed) {
  FolderImage image;
  image.AddDocument("Ann", "NOTE.TXT", "text");
  // Overwrites the 12 name bytes of the first slot with blanks after the image is built, so the
  // rest of the entry stays valid and just the name is unusable.
  std::fill_n(image.bytes.begin() + image.SlotOffset(1) + kvr::format::kNameAt, 12, ' ');
  WriteFile(Path("F.KVR"), image.bytes);
  std::filesystem::create_directories(dir_ + "/out");
  SetProfile("[KVR]\nSETTINGS=" + std::to_string(65535 & ~kDoubleClickView & ~kLaunchApplication) +
             "\nDefaultPath=" + DosDir() + "out\n");
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  ui_->When("EXTRACT")
      .Look([this](HWND d) { EXPECT_EQ(Text(d, IDC_EX_TARGET), DosOut("")); })
      .Click(IDD_CANCEL);
  DoubleClickLine(0);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Stored name cannot be used - ID 1"});
  // One dialog and not two: nothing was confirmed, so there was no failed attempt to reopen after.
  ASSERT_EQ(ui_->dialogs().size(), 1u);
  EXPECT_TRUE(ui_->dialogs()[0].shown) << "waited for a name";
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/out"));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

TEST_F(ViewExtractTest, ExtractCommandFillsTheDialogCopiesAndLaunches) {
  Begin(65535);
  // Records the command lines of launched programs. It must exist before the first command that
  // may launch something.
  kvr::test::WinExecRecorder launches;
  // Nothing selected: the first document. A year from 2000 on shows in two
  // digits, as in the list.
  auto* first = static_cast<DocumentRecord*>(GlobalLock(g_documentList.first));
  ASSERT_NE(first, nullptr);
  // The date is shown with the year modulo 100, so 100 gives 00 and the 93 of the other documents
  // gives 93. The change is made in the record in memory and not in the folder file.
  first->year = 100;
  GlobalUnlock(g_documentList.first);
  ui_->When("EXTRACT")
      .Look([](HWND d) {
        EXPECT_EQ(Text(d, IDC_EX_NAME), "NOTE.TXT");
        EXPECT_EQ(Text(d, IDC_EX_DATE), "12/31/00");
      })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_FALSE(Exists(Out("NOTE.TXT")));
  SelectLine(1);
  ui_->When("EXTRACT")
      .Look([this](HWND d) {
        EXPECT_EQ(WindowText(d), "Extract Document");
        EXPECT_EQ(Text(d, IDC_EX_DOCID), "2");
        EXPECT_EQ(Text(d, IDC_EX_NAME), "LETTER12.DOC");
        EXPECT_EQ(Text(d, IDC_EX_DATE), "12/31/93");
        EXPECT_EQ(Text(d, IDC_EX_TO), "Bob");
        EXPECT_EQ(Text(d, IDC_EX_TARGET), DosOut("LETTER12.DOC"));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_EX_LAUNCH), 1u);
      })
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(Slurp(Out("LETTER12.DOC")), WordDocument("Dear Bob,\nthe letter."));
  // The whole "^.doc" of the profile line is replaced by the target path. The path keeps its own
  // upper-case .DOC, so the extension is not taken from the profile.
  EXPECT_EQ(launches.commandLines(), std::vector<std::string>{"winword.exe " + DosOut("LETTER12.DOC")});

  // Launch turned off in the dialog is kept in the settings word and the profile.
  ui_->When("EXTRACT").Click(IDC_EX_LAUNCH).Type(IDC_EX_TARGET, DosOut("copy.doc")).Click(IDD_OK);
  // The box opens checked, so the one click in the script clears it. OK then has to copy under the
  // typed name, launch nothing and store the cleared bit.
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(Slurp(Out("copy.doc")), WordDocument("Dear Bob,\nthe letter."));
  EXPECT_EQ(launches.commandLines().size(), 1u);
  EXPECT_EQ(g_settingsWord & kLaunchApplication, 0);
  EXPECT_NE(ProfileText().find("SETTINGS=" + std::to_string(65535 & ~kLaunchApplication)), std::string::npos);
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// With no folder open Extract says so, as Add does; an empty folder shows the
// dialog without a document and OK extracts nothing. No target is made.
TEST_F(ViewExtractTest, ExtractWithNoDocumentMakesNoFile) {
  std::filesystem::create_directories(dir_ + "/out");
  // Start without a file name leaves no folder open, which is the first of the two cases.
  ASSERT_NE(Start(), 0);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?No folder open."});
  EXPECT_TRUE(ui_->dialogs().empty());

  MakeFolder("EMPTY.KVR", 0);
  ASSERT_TRUE(OpenFolder("EMPTY.KVR"));
  // Drops the "No folder open" box, so that the check below sees just what Extract itself reports
  // for the empty folder.
  boxes_->Clear();
  // OK must leave the dialog open here, so the script needs the final Cancel to end it. The typed
  // target makes sure that a missing name is not the reason why no file appears.
  ui_->When("EXTRACT")
      .Type(IDC_EX_TARGET, DosOut("made.txt"))
      .Click(IDD_OK)
      .Look([](HWND d) { EXPECT_TRUE(IsWindowVisible(d)) << "OK does nothing"; })
      .Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  // The message part is evaluated only when the check fails, and then the list has a first entry
  // to show.
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  EXPECT_FALSE(Exists(Out("made.txt")));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// A box that comes after the dialog has ended belongs to the main window, not
// to the focus that went with the dialog, so it shows over Kavrel.
TEST_F(ViewExtractTest, MessagesAfterTheDialogAreOwnedByTheMainWindow) {
  Begin(65535 & ~kLaunchApplication);
  WriteText(Out("NOTE.TXT"), "kept");
  ui_->When("EXTRACT").Type(IDC_EX_TARGET, DosOut("NOTE.TXT")).Click(IDD_OK);
  ui_->When("EXTRACT").Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  ASSERT_EQ(boxes_->boxes().size(), 1u);
  EXPECT_EQ(boxes_->boxes()[0].text, "?Open Failed, File already exits - " + DosOut("NOTE.TXT"));
  EXPECT_EQ(boxes_->boxes()[0].owner, window_);
  EXPECT_EQ(Slurp(Out("NOTE.TXT")), "kept");
}

// A disk of the same label whose file of that name is not the size filed
// holds another file: Mount Volume is asked again, and nothing is copied.
TEST_F(ViewExtractTest, ALookAlikeDiskIsRefusedAndMountVolumeAskedAgain) {
  Begin(65535 & ~kLaunchApplication);
  WriteText(dir_ + "/vol/FAXES/FAX.TIF", "II*-another fax, longer than the filed one");
  SelectLine(2);
  ui_->When("EXTRACT").Click(IDD_OK);
  ui_->When("MV").Type(IDC_MV_DRIVE, "a").Click(IDD_OK).Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Volume ARCHIVE1 in drive A: holds another file FAX.TIF"});
  EXPECT_FALSE(Exists(Out("FAX.TIF")));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

TEST_F(ViewExtractTest, ExternalDocumentComesFromTheDriveTyped) {
  Begin(65535 & ~kLaunchApplication);
  SelectLine(2);
  ui_->When("EXTRACT").Click(IDD_OK);
  // The whole exchange is one script because a character that is no drive letter leaves the same
  // dialog open. The lower-case "a" is then accepted as drive A.
  ui_->When("MV")
      .Look([](HWND d) {
        EXPECT_EQ(WindowText(d), "Mount Volume");
        EXPECT_EQ(Text(d, IDC_MV_REFERENCE), "ARCHIVE1:\\FAXES\\");
        EXPECT_EQ(Text(d, IDC_MV_DRIVE), "A");
      })
      .Type(IDC_MV_DRIVE, "1")
      .Click(IDD_OK)
      .Type(IDC_MV_DRIVE, "a")
      .Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Drive letters must be A - Z"});
  EXPECT_EQ(Slurp(Out("FAX.TIF")), "II*-fax");

  // Cancel in Mount Volume, and a drive without the file: no target is left.
  std::filesystem::remove(Out("FAX.TIF"));
  ui_->When("EXTRACT").Click(IDD_OK);
  ui_->When("MV").Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_FALSE(Exists(Out("FAX.TIF")));
  boxes_->Clear();
  std::filesystem::remove(dir_ + "/vol/FAXES/FAX.TIF");
  ui_->When("EXTRACT").Click(IDD_OK);
  ui_->When("MV").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Failed to open EXTERNAL file - A:\\FAXES\\FAX.TIF"});
  EXPECT_FALSE(Exists(Out("FAX.TIF")));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// Another disk in the drive typed, or none: the user is told which volume to
// mount and asked again; nothing of the other disk is copied.
TEST_F(ViewExtractTest, ExternalDocumentOnlyFromTheVolumeItNames) {
  Begin(65535 & ~kLaunchApplication);
  SelectLine(2);
  ui_->When("EXTRACT").Click(IDD_OK);
  const auto showsReference = [](HWND d) { EXPECT_EQ(Text(d, IDC_MV_REFERENCE), "ARCHIVE1:\\FAXES\\"); };
  // A drive with the wrong volume ends this dialog and opens a new one after the message, so each
  // attempt needs its own script. B has another label and Q is not in the profile; both give the
  // same message.
  ui_->When("MV").Type(IDC_MV_DRIVE, "b").Click(IDD_OK);
  ui_->When("MV").Look(showsReference).Type(IDC_MV_DRIVE, "Q").Click(IDD_OK);
  ui_->When("MV").Look(showsReference).Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Volume ARCHIVE1 is not in drive B:",
                                                       "?Volume ARCHIVE1 is not in drive Q:"}));
  EXPECT_EQ(boxes_->boxes().at(0).flags, static_cast<UINT>(MB_OK | MB_ICONQUESTION));
  EXPECT_FALSE(Exists(Out("FAX.TIF")));

  // The right disk after a wrong one: its own file.
  boxes_->Clear();
  ui_->When("EXTRACT").Click(IDD_OK);
  ui_->When("MV").Type(IDC_MV_DRIVE, "B").Click(IDD_OK);
  ui_->When("MV").Look(showsReference).Type(IDC_MV_DRIVE, "a").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Volume ARCHIVE1 is not in drive B:"});
  EXPECT_EQ(Slurp(Out("FAX.TIF")), "II*-fax");
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

TEST_F(ViewExtractTest, DeletedDocumentsAndFailedWritesLeaveNoFile) {
  Begin(65535);
  kvr::test::WinExecRecorder launches;
  SelectLine(3);
  // No script is queued: the dialog ends by itself with result 0 once the document is found to be
  // deleted.
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Document deleted, text not available"});
  EXPECT_EQ(ui_->dialogs().at(0).result, 0);
  EXPECT_FALSE(Exists(Out("GONE.TXT")));

  boxes_->Clear();
  SelectLine(1);
  // The document has 405 bytes, so the write fails part way. The target already exists by then and
  // must be removed again, and the launch must not follow.
  kvr::io_faults::FailWritesAfter(100);
  ui_->When("EXTRACT").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  kvr::io_faults::Reset();
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Write failed for file - " + DosOut("LETTER12.DOC")});
  EXPECT_FALSE(Exists(Out("LETTER12.DOC")));
  EXPECT_TRUE(launches.commandLines().empty()) << "nothing extracted, nothing launched";

  // A record that cannot be locked for the copy: the crash report, no file.
  boxes_->Clear();
  // The fault is set while the dialog is open and already filled in, so it hits the lock made for
  // the copy. The number in the crash report tells the places apart: 1 for View, 2 for filling the
  // dialog, 3 for the copy.
  ui_->When("EXTRACT").Look([](HWND) { kvr::memory_faults::FailLock(1); }).Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  kvr::memory_faults::Reset();
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash Extract -  3."});
  EXPECT_FALSE(Exists(Out("LETTER12.DOC")));

  // The record cannot be locked in the dialog: the crash report, and the
  // dialog waits without details.
  const auto placeholders = [](HWND d) {
    EXPECT_EQ(Text(d, IDC_EX_DOCID), "Text");
    EXPECT_EQ(Text(d, IDC_EX_TARGET), "");
  };
  boxes_->Clear();
  SelectLine(0);
  // Set before the command, the same fault hits the lock that fills the dialog.
  kvr::memory_faults::FailLock(1);
  ui_->When("EXTRACT").Look(placeholders).Click(IDD_CANCEL);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  kvr::memory_faults::Reset();
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash Extract -  2."});
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// The Search command's loop: each record in turn in the current handle;
// Cancel skips one and the next is still offered.
TEST_F(ViewExtractTest, ExtractOfEachEntryAsTheSearchLoopHandsThemOver) {
  Begin(65535 & ~kLaunchApplication);
  // The first record comes twice, to show that extracting a document does not use it up. Its
  // second target needs another name, since NOTE.TXT exists by then and would be refused.
  std::vector<HGLOBAL> records{FindRecordAt(1), FindRecordAt(2), FindRecordAt(1)};
  ui_->When("EXTRACT").Look([](HWND d) { EXPECT_EQ(Text(d, IDC_EX_NAME), "NOTE.TXT"); }).Click(IDD_OK);
  ui_->When("EXTRACT").Look([](HWND d) { EXPECT_EQ(Text(d, IDC_EX_NAME), "LETTER12.DOC"); }).Click(IDD_CANCEL);
  ui_->When("EXTRACT").Type(IDC_EX_TARGET, DosOut("again.txt")).Click(IDD_OK);
  for (HGLOBAL record : records) {
    // Here the handle is a single record and not a selection list. The mode passed to Extract goes
    // with this form.
    g_currentHandle = record;
    Extract(kExtractFromSearch);
  }
  EXPECT_EQ(Slurp(Out("NOTE.TXT")), Slurp(Out("again.txt")));
  EXPECT_FALSE(Exists(Out("LETTER12.DOC")));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
  // The handle still names a record that belongs to the folder, so it is cleared before anything
  // later takes it for a selection.
  g_currentHandle = 0;
}

// A document of today's formats is proposed under its format's extension,
// whatever its 8.3 stored name says, and the desktop is asked for the
// application of its content's type.
TEST_F(ViewExtractTest, ADocumentOfTodayIsProposedUnderItsFormatsExtension) {
  const std::string mail =
      "MIME-Version: 1.0\r\nFrom: ann@example.org\r\nTo: bob@example.org\r\n"
      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nHallo\r\n";
  kvr::fixtures::PdfSpec pdf;
  pdf.title = "Report";
  pdf.pages = {{"page one"}};
  struct Case {
    const char* stored;
    std::string body;
    const char* proposed;
  } cases[] = {
      {"MINUTES.DOC", kvr::fixtures::MakeDocx("Minutes", "Ann", "May", "<w:p><w:r><w:t>x</w:t></w:r></w:p>"),
       "MINUTES.DOCX"},
      {"minutes.doc", kvr::fixtures::MakeDocx("Minutes", "Ann", "May", "<w:p><w:r><w:t>x</w:t></w:r></w:p>"),
       "minutes.docx"},
      {"REPORT.PDF", kvr::fixtures::MakePdf(pdf), "REPORT.PDF"},
      {"GRUSS.TXT", mail, "GRUSS.EML"},
      {"NOTE.TXT", "plain text\r\n", "NOTE.TXT"},
      {"BROKEN.DOC", "PK\x03\x04 not an archive", "BROKEN.DOC"},  // no reader takes it: as stored
  };
  FolderImage image;
  for (const Case& c : cases) image.AddDocument("Ann", c.stored, c.body);
  WriteFile(Path("F.KVR"), image.bytes);
  std::filesystem::create_directories(dir_ + "/out");
  SetProfile("[KVR]\nSETTINGS=" + std::to_string(65535 & ~kLaunchApplication) + "\nDefaultPath=" + DosDir() +
             "out\n");
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  for (size_t i = 0; i < std::size(cases); ++i) {
    g_shell.selectedIndex = static_cast<long>(i);
    ui_->When("EXTRACT")
        .Look([&, i](HWND d) { EXPECT_EQ(Text(d, IDC_EX_TARGET), DosOut(cases[i].proposed)) << cases[i].stored; })
        .Click(IDD_CANCEL);
    ASSERT_TRUE(Choose(IDM_EXTRACT));
  }
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

// Where the profile leaves the file to the desktop's opener, the desktop opens
// it in the application it has for the content's type, and says so when it
// has none. The desktop here is the suite's own (shell_main.cpp): only the
// application this test sets up is known to it.
TEST_F(ViewExtractTest, TheDesktopOpensTheExtractedFileAsItsContentIs) {
  const std::string applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(applications);
  const std::string opened = dir_ + "/opened";
  const std::string opener = dir_ + "/opener.sh";
  WriteText(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  const char* docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  WriteText(applications + "/kvr-test-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener + " %f\nMimeType=" + docx + ";\n");
  // The user's choice of application for the type, as the desktop's settings write it.
  WriteText(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
            std::string("[Default Applications]\n") + docx + "=kvr-test-opener.desktop\n");

  FolderImage image;
  image.AddDocument("Ann", "MINUTES.DOC",
                    kvr::fixtures::MakeDocx("Minutes", "Ann", "May", "<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
  image.AddDocument("Bob", "NOTES.ZQX", "plain text\r\n");
  WriteFile(Path("F.KVR"), image.bytes);
  std::filesystem::create_directories(dir_ + "/out");
  // The name's extension would say Word 97; the content says .docx. Both go to the desktop's opener.
  SetProfile("[KVR]\nSETTINGS=65535\nDefaultPath=" + DosDir() + "out\n[Extensions]\nDOCX=xdg-open ^.DOCX\n"
             "doc=xdg-open ^.doc\nzqx=xdg-open ^.zqx\n");
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  kvr::test::WinExecRecorder launches;

  // Typed under its old extension, it still opens as what it is.
  ui_->When("EXTRACT").Type(IDC_EX_TARGET, DosOut("minutes.doc")).Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  for (int i = 0; i < 500 && !Exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Slurp(opened), Out("minutes.doc") + "\n");
  EXPECT_TRUE(launches.commandLines().empty()) << "the desktop, not xdg-open, was asked";

  // No application for plain text: the user is told, the file stays.
  g_shell.selectedIndex = 1;
  ui_->When("EXTRACT").Click(IDD_OK);
  ASSERT_TRUE(Choose(IDM_EXTRACT));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?No application opens " + DosOut("NOTES.ZQX")});
  EXPECT_EQ(Slurp(Out("NOTES.ZQX")), "plain text\r\n");
  EXPECT_EQ(ui_->UnusedScripts(), 0);
}

}  // namespace
}  // namespace kvr::testing
