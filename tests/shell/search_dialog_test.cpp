// The Search dialog as a user works it: Find with its options, the result
// lines, the SelectionList it hands on, the options it saves.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "resources/kvr.h"
#include "shell/search.h"
#include "retrieve/selection_list.h"
#include "shell_fixture.h"
#include "store/document_list.h"

namespace kvr::testing {
namespace {

using kvr::format::kDeletedFlag;
using kvr::format::kExternalFlag;
using kvr::test::DialogScript;

// The result line of Document ID n with only the ID column shown.
std::string IdLine(int id) {
  // Room for 15 characters and the end mark. The ID is set right in 8 places, so document 4 is
  // seven blanks and a 4.
  char line[16];
  std::snprintf(line, sizeof line, "%8d", id);
  return line;
}

// Reads the document IDs out of a SelectionList in its order. The list still belongs to the
// caller, who has to free it.
std::vector<int> DocumentIds(HGLOBAL list) {
  std::vector<int> ids;
  const WORD n = SelectionCount(list);
  // Entries are counted from 1 up to and including the count.
  for (WORD i = 1; i <= n; ++i) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(SelectionEntry(list, i)));
    // An entry that cannot be locked gives -1, which no document has, so the comparison in the
    // test fails instead of the test crashing here.
    ids.push_back(record != nullptr ? record->documentId : -1);
    if (record != nullptr) GlobalUnlock(SelectionEntry(list, i));
  }
  return ids;
}

// Works on one folder of six documents whose IDs, 1 to 6, follow the order in which they are
// added. The expected hits in the tests are these IDs, so a document added anywhere but at the end
// shifts them.
class SearchDialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // This global carries the SelectionList from the dialog to the command that uses it, so each
    // test starts and ends with none.
    g_currentHandle = 0;
    // 253 dots, then P and Q as characters 254 and 255, R and S as 256 and 257.
    const std::string longLine = std::string(253, '.') + "PQRS" + std::string(100, '.');
    FolderImage image;
    image.AddDocument("Marta Quill", "LETTER.TXT", "Dear Marta,\r\nthe east fence is sound.\r\n");
    // The tab and the newline are there on purpose: "ab" is found across the tab, "cd" is not
    // found across the newline.
    image.AddDocument("Jonas Everly", "NOTES.DOC", "a\tb and c\nd\r\n");
    image.AddDocument("Parish", "LONG.TXT", longLine + "\r\n");
    // The stored bytes contain "fence", yet a text search for it must give document 1 alone: an
    // external document is matched by its index line only.
    image.AddDocument("Outside", "EXT.TXT", std::string("fence on a volume") + '\0', kExternalFlag);
    // Document 5 has the same name as document 1 and "fence" in its text, so it would turn up in
    // several cases if deleted documents were not passed over.
    image.AddDocument("Marta Quill", "GONE.TXT", "fence", kDeletedFlag);
    // No newline at the end, so the last line is searched only if the end of the text closes a
    // line too.
    image.AddDocument("Dana", "LAST.TXT", "first line\r\nlast words");
    WriteFile(Path("S.KVR"), image.bytes);
    // The ID column alone; Search Index, Search Document Text and Launch on.
    SetProfile("[KVR]\nSETTINGS=1793\n");
  }
  void TearDown() override {
    g_currentHandle = 0;
    ShellTest::TearDown();
  }
  // Reads what was written to the profile, not g_settingsWord. Without an entry the default of -1
  // becomes 65535 in a WORD.
  WORD ProfileSettings() { return static_cast<WORD>(GetProfileInt("KVR", "SETTINGS", -1)); }
  static std::vector<std::string> Lines(HWND dialog) { return ListItems(dialog, IDC_SEARCH_RESULTS); }
};

TEST_F(SearchDialogTest, FindCases) {
  ASSERT_NE(Start("S.KVR"), 0);
  // One Find: the pattern, the state of the three boxes, and the IDs of the documents found in the
  // order of their lines. No hits means the single "No Match" line.
  struct Case {
    const char* what;
    std::string pattern;
    bool index, text, matchCase;
    std::vector<int> hits;
  };
  // A long line is searched in runs that overlap by one character. The first takes characters 1 to
  // 255, the next begins at 255 again. P is 254, Q 255, R 256 and S 257, so "pq" lies in the first
  // run and "qrs" in the second, while "pqr" lies whole in neither.
  const std::vector<Case> cases = {
      {"empty pattern, index on: every document not deleted", "", true, false, false, {1, 2, 3, 4, 6}},
      {"both options off", "", false, false, false, {}},
      {"base name of the stored name", "letter", true, false, false, {1}},
      {"name with its dot never matches", "letter.txt", true, false, false, {}},
      {"extension of the stored name", "TXT", true, false, false, {1, 3, 4, 6}},
      {"case on, stored in capitals", "LETTER", true, false, true, {1}},
      {"case on, small letters", "letter", true, false, true, {}},
      {"To field; the deleted copy is never a hit", "marta", true, true, false, {1}},
      {"text in capitals, case off", "FENCE", false, true, false, {1}},
      {"text in capitals, case on", "FENCE", false, true, true, {}},
      {"an external document only by its index", "outside", false, true, false, {}},
      {"an external document by its index", "outside", true, false, false, {4}},
      {"a tab between two letters", "ab", false, true, false, {2}},
      {"across a newline", "cd", false, true, false, {}},
      {"characters 254 and 255", "pq", false, true, false, {3}},
      {"across the end of the first run", "pqr", false, true, false, {}},
      {"the second run starts at 255", "qrs", false, true, false, {3}},
      {"the last line without newline", "last words", false, true, false, {6}},
  };
  // The state of the boxes as the dialog opens. It has to agree with the SETTINGS value written in
  // SetUp, because the loop clicks a box only where a case differs from this state.
  bool index = true, text = true, matchCase = false;
  // All cases go into one script and run in one dialog, so each Find also has to clear away what
  // the one before it left. Nothing is carried out until RunSearchDialog.
  DialogScript& script = ui_->When("SRCHBOX");
  script.Look([](HWND d) {
    EXPECT_EQ(WindowText(d), "Search");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SEARCH_PATTERN));
    EXPECT_TRUE(Lines(d).empty());
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_INDEX), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_TEXT), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_MATCHCASE), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_LAUNCH), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_DELNOTMOD), 0u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_SEARCH_DELNOTMOD)));
  });
  for (const Case& c : cases) {
    // A click turns a box over, so it may be sent only when the wanted state differs from the
    // present one.
    if (c.index != index) script.Click(IDC_SEARCH_INDEX);
    if (c.text != text) script.Click(IDC_SEARCH_TEXT);
    if (c.matchCase != matchCase) script.Click(IDC_SEARCH_MATCHCASE);
    index = c.index, text = c.text, matchCase = c.matchCase;
    // The steps run after this loop has ended, so the case is captured by value. The text typed
    // takes the place of the former pattern.
    script.Type(IDC_SEARCH_PATTERN, c.pattern).Click(IDC_SEARCH_FIND).Look([c](HWND d) {
      std::vector<std::string> expected;
      for (const int id : c.hits) expected.push_back(IdLine(id));
      if (c.hits.empty()) expected.push_back(".... No Match ....");
      EXPECT_EQ(Lines(d), expected) << c.what;
      // The number of hits appears in the title only when there are some; a Find without hits has
      // to put the plain title back.
      EXPECT_EQ(WindowText(d), c.hits.empty() ? "Search" : "Search - Found " + std::to_string(c.hits.size())) << c.what;
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_INDEX), c.index ? 1u : 0u) << c.what;
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_MATCHCASE), c.matchCase ? 1u : 0u) << c.what;
      EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SEARCH_PATTERN)) << c.what;
      EXPECT_EQ(g_currentHandle, 0) << "the cursor ran to the end";
    });
  }
  script.Click(IDD_CANCEL);
  EXPECT_EQ(RunSearchDialog(window_), 0);
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(ui_->problems().empty()) << ui_->problems().front();
  EXPECT_EQ(g_search.head, 0) << "the SearchHits are freed when the dialog ends";
  EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(SearchDialogTest, TheSelectedLinesOfTheLatestFindBecomeTheSelectionList) {
  ASSERT_NE(Start("S.KVR"), 0);
  struct Case {
    const char* what;
    int button;                 // View, Extract, or a double click on the last selected line
    std::vector<int> selected;  // lines of the second Find ("txt": documents 1, 3, 4, 6)
    int result;
    std::vector<int> documents;  // in the SelectionList; none: current handle 0
  };
  const std::vector<Case> cases = {
      {"View", IDC_SEARCH_VIEW, {1, 3}, IDD_VIEW, {3, 6}},
      {"Extract", IDD_OK, {0, 2, 3}, IDD_EXTRACT, {1, 4, 6}},
      {"a double click acts as Extract", IDC_SEARCH_RESULTS, {2}, IDD_EXTRACT, {4}},
      {"View with nothing selected", IDC_SEARCH_VIEW, {}, IDD_VIEW, {}},
      {"Extract with nothing selected", IDD_OK, {}, 0, {}},
  };
  for (const Case& c : cases) {
    DialogScript& script = ui_->When("SRCHBOX");
    script.Type(IDC_SEARCH_PATTERN, "marta").Click(IDC_SEARCH_FIND).Type(IDC_SEARCH_PATTERN, "txt").Click(
        IDC_SEARCH_FIND);
    for (const int line : c.selected) script.SelectItem(IDC_SEARCH_RESULTS, line);
    if (c.button == IDC_SEARCH_RESULTS) {
      // The double click's first press has already selected the line.
      script.SelectItem(IDC_SEARCH_RESULTS, c.selected.back());
      script.DoubleClickItem(IDC_SEARCH_RESULTS, c.selected.back());
    } else {
      script.Click(c.button);
    }
    // A value that is neither 0 nor a list of this test, so a 0 afterwards shows that the dialog
    // cleared it and did not merely leave it alone.
    g_currentHandle = 0xBEEF;
    EXPECT_EQ(RunSearchDialog(window_), c.result) << c.what;
    if (c.documents.empty()) {
      EXPECT_EQ(g_currentHandle, 0) << c.what;
    } else {
      ASSERT_NE(g_currentHandle, 0) << c.what;
      EXPECT_EQ(DocumentIds(g_currentHandle), c.documents) << c.what;
      // The dialog hands the list over and keeps no claim to it, so whoever called has to free it.
      FreeSelectionList(g_currentHandle);
      g_currentHandle = 0;
    }
  }
  EXPECT_TRUE(ui_->problems().empty()) << ui_->problems().front();
}

TEST_F(SearchDialogTest, OnlyTheNoMatchLineSelected) {
  ASSERT_NE(Start("S.KVR"), 0);
  // The "No Match" line can be selected but stands for no document, so the results are the same as
  // with nothing selected: IDD_VIEW for View and 0 for Extract.
  for (const auto& [button, result] : {std::pair{IDC_SEARCH_VIEW, IDD_VIEW}, std::pair{IDD_OK, 0}}) {
    ui_->When("SRCHBOX")
        .Type(IDC_SEARCH_PATTERN, "no such words")
        .Click(IDC_SEARCH_FIND)
        .SelectItem(IDC_SEARCH_RESULTS, 0)
        .Click(button);
    // Counted before the dialog opens, so the hits and any temporary block have to be gone again
    // when it ends.
    const int live = kvr::memory_faults::LiveBlocks();
    EXPECT_EQ(RunSearchDialog(window_), result);
    EXPECT_EQ(g_currentHandle, 0);
    EXPECT_EQ(kvr::memory_faults::LiveBlocks(), live) << "no SelectionList is left behind";
  }
}

TEST_F(SearchDialogTest, OptionsAreSavedHoweverTheDialogEnds) {
  ASSERT_NE(Start("S.KVR"), 0);
  const WORD before = g_settingsWord;
  // Match Upper/Lower Case on, Launch to Application off, then Cancel.
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "fence")
      .Click(IDC_SEARCH_MATCHCASE)
      .Look([](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_MATCHCASE), 1u);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SEARCH_PATTERN));
        EXPECT_EQ(g_settingsWord & kMatchCase, 0) << "only the working copy changes before the end";
      })
      .Click(IDC_SEARCH_LAUNCH)
      .Click(IDD_CANCEL);
  EXPECT_EQ(RunSearchDialog(window_), 0);
  // One bit goes on and one goes off, so a save that only added or only removed bits would be
  // noticed. Every other bit keeps its value.
  const WORD expected = static_cast<WORD>((before | kMatchCase) & ~kLaunchApplication);
  EXPECT_EQ(g_settingsWord, expected);
  EXPECT_EQ(ProfileSettings(), expected);
  // Escape ends it the same way; a box clicked twice leaves nothing to save.
  const std::string profile = ProfileText();
  ui_->When("SRCHBOX").Click(IDC_SEARCH_TEXT).Click(IDC_SEARCH_TEXT).Key(VK_ESCAPE);
  EXPECT_EQ(RunSearchDialog(window_), 0);
  EXPECT_EQ(g_settingsWord, expected);
  // The second box click undoes the first, so the whole profile text has to be the same as before,
  // not just the one entry.
  EXPECT_EQ(ProfileText(), profile);
  // The next Search opens empty with the saved options; the title bar's
  // close saves a change too.
  ui_->When("SRCHBOX")
      .Look([](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_MATCHCASE), 1u);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SEARCH_LAUNCH), 0u);
        char pattern[8];
        GetDlgItemText(d, IDC_SEARCH_PATTERN, pattern, sizeof pattern);
        EXPECT_STREQ(pattern, "");
        EXPECT_TRUE(Lines(d).empty());
      })
      .Click(IDC_SEARCH_INDEX)
      .Close();
  EXPECT_EQ(RunSearchDialog(window_), 0);
  // Measured against the settings saved by the first dialog, so the earlier changes have to
  // survive this third one.
  EXPECT_EQ(ProfileSettings(), static_cast<WORD>(expected & ~kSearchIndex));
}

TEST_F(SearchDialogTest, AllocationFailures) {
  ASSERT_NE(Start("S.KVR"), 0);
  // No block for the second SearchHit: the document counts but has no line.
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "txt")
      .Look([](HWND) { kvr::memory_faults::FailAllocation(2); })
      .Click(IDC_SEARCH_FIND)
      .Look([](HWND d) {
        // The hits for "txt" are the documents 1, 3, 4 and 6, and the second block would have been
        // for document 3. Its line is left out, but the title still counts 4.
        EXPECT_EQ(Lines(d), (std::vector<std::string>{IdLine(1), IdLine(4), IdLine(6)}));
        EXPECT_EQ(WindowText(d), "Search - Found 4");
      })
      // The line of document 4 still leads to document 4.
      .SelectItem(IDC_SEARCH_RESULTS, 1)
      .Click(IDD_OK);
  EXPECT_EQ(RunSearchDialog(window_), IDD_EXTRACT);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash Search:?Local Alloc Failed -  1."});
  EXPECT_EQ(DocumentIds(g_currentHandle), std::vector<int>{4});
  FreeSelectionList(g_currentHandle);
  g_currentHandle = 0;

  // Each button needs two blocks, and each is made to fail in turn. The message is compared letter
  // for letter and tells which button and which block it was.
  struct Case {
    int button;
    int nth;  // the temporary block, or the SelectionList
    const char* message;
  } cases[] = {
      {IDD_OK, 1, "Crash Seach: ?Local Alloc Failed -  2."},
      {IDD_OK, 2, "Crash Search: ?Global Alloc Failed -  3."},
      {IDC_SEARCH_VIEW, 1, "Crash Seach: ?Local Alloc Failed -  2."},
      {IDC_SEARCH_VIEW, 2, "Crash Search: ?Local Alloc Failed -  3."},
  };
  for (const Case& c : cases) {
    boxes_->Clear();
    // Declared inside the loop but outside the script: the steps hold it by reference and run in
    // RunSearchDialog, while it still exists.
    int live = 0;
    ui_->When("SRCHBOX")
        .Type(IDC_SEARCH_PATTERN, "letter")
        .Click(IDC_SEARCH_FIND)
        .SelectItem(IDC_SEARCH_RESULTS, 0)
        .Look([&](HWND) {
          // Taken after the Find, so the block for the hit is part of the count. The failure is
          // armed here as well, so that the allocations made by the Find do not use it up.
          live = kvr::memory_faults::LiveBlocks();
          kvr::memory_faults::FailAllocation(c.nth);
        })
        .Click(c.button)
        .Look([&](HWND d) {
          EXPECT_TRUE(IsWindowVisible(d)) << c.message << ": the dialog stays open";
          // When the second block fails, the first already exists and has to be given back,
          // because the dialog stays open and the user may press the button again.
          EXPECT_EQ(kvr::memory_faults::LiveBlocks(), live) << c.message;
          EXPECT_EQ(Lines(d), std::vector<std::string>{IdLine(1)});
        })
        .Click(IDD_CANCEL);
    g_currentHandle = 0;
    // The dialog is still open after the failure, so it is the Cancel that ends it and gives the
    // 0.
    EXPECT_EQ(RunSearchDialog(window_), 0) << c.message;
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(g_currentHandle, 0) << "nothing is handed on";
  }
}

TEST_F(SearchDialogTest, KeyboardOnly) {
  ASSERT_NE(Start("S.KVR"), 0);
  // Enter is Find; Tab goes on to the results; Space toggles one line only,
  // though every index line begins with spaces.
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "txt")
      .Key(VK_RETURN)
      .Key(VK_TAB)
      .Look([](HWND d) { EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SEARCH_RESULTS)); })
      .Key(VK_SPACE)
      .Key(VK_DOWN)
      .Key(VK_DOWN)
      .Key(VK_SPACE)
      .Look([](HWND d) {
        EXPECT_EQ(Lines(d).size(), 4u);
        EXPECT_EQ(SendDlgItemMessage(d, IDC_SEARCH_RESULTS, LB_GETSELCOUNT, 0, 0), 2);
        EXPECT_EQ(SendDlgItemMessage(d, IDC_SEARCH_RESULTS, LB_GETSEL, 0, 0), 1);
        EXPECT_EQ(SendDlgItemMessage(d, IDC_SEARCH_RESULTS, LB_GETSEL, 2, 0), 1);
      })
      .Key(VK_ESCAPE);
  EXPECT_EQ(RunSearchDialog(window_), 0);
  EXPECT_TRUE(ui_->problems().empty()) << ui_->problems().front();
}

TEST_F(SearchDialogTest, NoFolderOpenFindsNothing) {
  // Started without a folder. An empty pattern matches every document that is not deleted, so the
  // "No Match" line can only come from there being no documents.
  ASSERT_NE(Start(), 0);
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "")
      .Click(IDC_SEARCH_FIND)
      .Look([](HWND d) { EXPECT_EQ(Lines(d), std::vector<std::string>{".... No Match ...."}); })
      .Click(IDD_CANCEL);
  EXPECT_EQ(RunSearchDialog(window_), 0);
}

TEST_F(SearchDialogTest, ExtractRunsOnceForEachSelectedLineInOrder) {
  // Launch to Application off: nothing is started after the copies.
  SetProfile("[KVR]\nSETTINGS=1537\nDefaultPath=" + DosDir() + "\n");
  ASSERT_NE(Start("S.KVR"), 0);
  // "txt" in the stored names: documents 1, 3, 4 and 6; lines 0, 1 and 3 chosen.
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "txt")
      .Click(IDC_SEARCH_INDEX)
      .Click(IDC_SEARCH_INDEX)
      .Click(IDC_SEARCH_FIND)
      .SelectItem(IDC_SEARCH_RESULTS, 0)
      .SelectItem(IDC_SEARCH_RESULTS, 1)
      .SelectItem(IDC_SEARCH_RESULTS, 3)
      .Click(IDD_OK);
  // Each script serves one opening of its dialog, in the order given here. The three are for the
  // documents 1, 3 and 6.
  ui_->When("EXTRACT")
      .Look([](HWND d) { EXPECT_EQ(Text(d, IDC_EX_DOCID), "1"); })
      .Type(IDC_EX_TARGET, DosDir() + "ONE.TXT")
      .Click(IDD_OK);
  // Cancel in the second still offers the third.
  ui_->When("EXTRACT").Look([](HWND d) { EXPECT_EQ(Text(d, IDC_EX_DOCID), "3"); }).Click(IDD_CANCEL);
  ui_->When("EXTRACT")
      .Look([](HWND d) { EXPECT_EQ(Text(d, IDC_EX_DOCID), "6"); })
      .Type(IDC_EX_TARGET, DosDir() + "THREE.TXT")
      .Click(IDD_OK);
  // Runs the search and all three Extract dialogs before it returns.
  ASSERT_TRUE(Choose(IDM_SEARCH));
  EXPECT_EQ(ui_->OpenedNames(), (std::vector<std::string>{"SRCHBOX", "EXTRACT", "EXTRACT", "EXTRACT"}));
  EXPECT_EQ(ui_->UnusedScripts(), 0);
  EXPECT_TRUE(ui_->problems().empty()) << ui_->problems().front();
  const std::vector<uint8_t> one = ReadFile(Path("ONE.TXT"));
  EXPECT_EQ(std::string(one.begin(), one.end()), "Dear Marta,\r\nthe east fence is sound.\r\n");
  const std::vector<uint8_t> three = ReadFile(Path("THREE.TXT"));
  EXPECT_EQ(std::string(three.begin(), three.end()), "first line\r\nlast words");
  // Document 3 was the one cancelled, so no file with its stored name may appear.
  EXPECT_FALSE(Exists(Path("LONG.TXT")));
  // The SelectionList is freed once the last entry is done (TearDown checks
  // that no block is left).
}

TEST_F(SearchDialogTest, ViewThenOkOpensANewEmptySearchAndCancelEndsIt) {
  ASSERT_NE(Start("S.KVR"), 0);
  struct Case {
    const char* what;
    int viewButton;
    std::vector<std::string> opened;
  } cases[] = {
      {"Ok", IDD_OK, {"SRCHBOX", "VIEWBOX", "SRCHBOX"}},
      {"Cancel", IDD_CANCEL, {"SRCHBOX", "VIEWBOX"}},
  };
  for (const Case& c : cases) {
    // A new script object for each case, so that OpenedNames and UnusedScripts count this case
    // alone.
    ui_ = std::make_unique<kvr::test::UiScript>();
    ui_->When("SRCHBOX")
        .Type(IDC_SEARCH_PATTERN, "a")
        .Click(IDC_SEARCH_FIND)  // documents 1, 2, 3 and 6
        .SelectItem(IDC_SEARCH_RESULTS, 2)
        .SelectItem(IDC_SEARCH_RESULTS, 3)
        .Click(IDC_SEARCH_VIEW);
    ui_->When("VIEWBOX")
        .Look([](HWND d) {
          EXPECT_EQ(WindowText(d), "View Document - 1 of 2");
          EXPECT_EQ(Text(d, IDC_VIEW_INDEXLINE), IdLine(3));
        })
        .Click(IDC_VIEW_NEXT)
        .Look([](HWND d) { EXPECT_EQ(Text(d, IDC_VIEW_INDEXLINE), IdLine(6)); })
        .Click(c.viewButton);
    // Only Ok leads back to a Search. After Cancel a second script would stay unused and fail the
    // check below.
    if (c.viewButton == IDD_OK) {
      ui_->When("SRCHBOX")
          .Look([](HWND d) {
            EXPECT_EQ(WindowText(d), "Search");
            EXPECT_EQ(Text(d, IDC_SEARCH_PATTERN), "");
            EXPECT_TRUE(Lines(d).empty());
          })
          .Click(IDD_CANCEL);
    }
    ASSERT_TRUE(Choose(IDM_SEARCH));
    EXPECT_EQ(ui_->OpenedNames(), c.opened) << c.what;
    EXPECT_EQ(ui_->UnusedScripts(), 0) << c.what;
    EXPECT_TRUE(ui_->problems().empty()) << c.what;
  }
}

TEST_F(SearchDialogTest, NothingToHandOnEndsTheCommand) {
  ASSERT_NE(Start("S.KVR"), 0);
  for (const int button : {IDC_SEARCH_VIEW, IDD_OK}) {
    ui_ = std::make_unique<kvr::test::UiScript>();
    ui_->When("SRCHBOX")
        .Type(IDC_SEARCH_PATTERN, "no such words")
        .Click(IDC_SEARCH_FIND)
        .SelectItem(IDC_SEARCH_RESULTS, 0)
        .Click(button);
    ASSERT_TRUE(Choose(IDM_SEARCH));
    // View returns IDD_VIEW even without a list, so the command may not go by the result alone:
    // neither the viewer nor Extract is to open.
    EXPECT_EQ(ui_->OpenedNames(), std::vector<std::string>{"SRCHBOX"}) << button;
  }
}

}  // namespace
}  // namespace kvr::testing

namespace kvr::testing {
namespace {

// A Russian user's text: the pattern field takes Cyrillic (no folder stores
// the pattern), Find matches it without regard to case, and View shows the
// document's letters in its list box.
class UnicodeSearchTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_currentHandle = 0;
    FolderImage image;
    image.AddDocument("Olga", "OTCHET.TXT", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB3\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\r\n");
    image.AddDocument("Ann", "NOTE.TXT", "plain notes\r\n");
    WriteFile(Path("U.KVR"), image.bytes);
    SetProfile("[KVR]\nSETTINGS=1793\n");  // the ID column; index and text searched
  }
  void TearDown() override {
    g_currentHandle = 0;
    ShellTest::TearDown();
  }
};

TEST_F(UnicodeSearchTest, ACyrillicPatternFindsTheDocumentAndViewShowsItsLetters) {
  ASSERT_NE(Start("U.KVR"), 0);
  const int beeps = kvr::test::BeepCount();
  std::vector<std::string> results, typed, viewed;
  ui_->When("SRCHBOX")
      .TypeHost(IDC_SEARCH_PATTERN, "\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2")  // ОТЧЁТ, in capitals
      .Click(IDC_SEARCH_FIND)
      .Look([&](HWND d) {
        results = ListItems(d, IDC_SEARCH_RESULTS);
        typed = kvr::test::ShownLines(d, IDC_SEARCH_PATTERN);
      })
      .SelectItem(IDC_SEARCH_RESULTS, 0)
      .Click(IDC_SEARCH_VIEW);
  ui_->When("VIEWBOX").Look([&](HWND d) { viewed = kvr::test::ShownLines(d, IDC_VIEW_TEXT); }).Click(IDD_CANCEL);
  SearchCommand(window_);
  EXPECT_EQ(results, std::vector<std::string>{IdLine(1)});
  EXPECT_EQ(typed, std::vector<std::string>{"\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2"});
  EXPECT_EQ(kvr::test::BeepCount(), beeps) << "nothing was refused";
  EXPECT_EQ(viewed, std::vector<std::string>{"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB3\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2"});
  EXPECT_TRUE(ui_->problems().empty()) << ui_->problems().front();
}

}  // namespace
}  // namespace kvr::testing
