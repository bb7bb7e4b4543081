// Directory lists in a dialog over a directory built by the test: which names
// a DOS pattern takes, how directories and drives show, and what a selection
// gives back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/profile.h"
#include "tests/ui/fake_app.h"

namespace {

namespace fs = std::filesystem;
using kvr::ui::DialogItemKind;

constexpr int kList = 504;
constexpr int kPath = 503;

// Returning TRUE for WM_INITDIALOG lets the dialog place the first focus itself; every other
// message is left unhandled, so what the tests read from the controls is the work of the directory
// calls alone.
BOOL QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The last line of a list that leaves out the two names the fixture holds that
// the program cannot carry (one in Cyrillic, one with a backslash).
const std::string kNotShown = "<2 names cannot be shown>";

// Gives each test a small directory of its own and a modeless DIRBOX dialog to list it in. A
// listing also moves the process into the listed directory, so SetUp notes where it was and
// TearDown goes back.
class DirectoryListTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The fixture is built anew for each test while the template lives as long as the process, so
    // it is registered only once.
    static bool registered = false;
    if (!registered) {
      kvr::ui::RegisterDialogTemplate(
          {"DIRBOX", WS_POPUP | WS_CAPTION, 0, 0, 138, 98, nullptr, nullptr, 0,
           {
               {kList, DialogItemKind::ListBox, nullptr, 10, 42, 62, 49, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER},
               {kPath, DialogItemKind::LeftText, "Text", 50, 30, 83, 10, 0},
           }});
      registered = true;
    }
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    // The process id keeps runs side by side apart, and remove_all clears what an earlier run with
    // the same id may have left.
    root_ = fs::temp_directory_path() / ("kvr_ui_dir_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "archive");
    // README has no dot, budget.doc.bak has two and .hidden.doc starts with one: the pattern test
    // needs each of these shapes.
    for (const char* name : {"LETTER.DOC", "memo.doc", "notes.txt", "README", "budget.doc.bak", ".hidden.doc"})
      std::ofstream(root_ / name) << "x";
    std::ofstream(root_ / "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.doc") << "x";  // not in Windows-1252
    std::ofstream(root_ / "back\\slash.doc") << "x";  // would name back\slash.doc, another file
    dosRoot_ = kvr::dos::FromHost(root_.string());
    ASSERT_FALSE(dosRoot_.empty());
    dialog_ = CreateDialog(kvr::ui::Instance(), "DIRBOX", 0, QuietProc);
    ASSERT_NE(dialog_, 0);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    // The process must leave the directory before it is removed; otherwise getcwd in the next
    // SetUp would fail.
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    fs::remove_all(root_);
    UiTest::TearDown();
  }

  // DlgDirList writes what remains of the spec back into its argument, so it gets a writable copy,
  // which the caller can have through left. A spec must fit in 128 bytes with its terminator or
  // snprintf cuts it.
  int List(const std::string& spec, UINT types, std::string* left = nullptr) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s", spec.c_str());
    const int ok = DlgDirList(dialog_, buffer, kList, kPath, types);
    if (left) *left = buffer;
    return ok;
  }
  // Reads the entries in list order, so a comparison with the result checks the sorting too.
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessage(dialog_, kList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[260];
      SendDlgItemMessage(dialog_, kList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  std::string PathLine() const {
    char text[260];
    GetDlgItemText(dialog_, kPath, text, sizeof text);
    return text;
  }
  std::string CurrentDos() const {
    char text[260];
    return kvr::dos::GetCurrentDirectory(text, sizeof text) ? text : "";
  }
  // Selects by position, because the index depends on how the list was sorted. A missing item
  // fails the test but only returns from this helper.
  void Select(const std::string& item) {
    const auto items = Items();
    const auto at = std::find(items.begin(), items.end(), item);
    ASSERT_NE(at, items.end()) << item;
    SendDlgItemMessage(dialog_, kList, LB_SETCURSEL, static_cast<WPARAM>(at - items.begin()), 0);
  }

  fs::path root_;
  std::string dosRoot_;
  std::string savedCwd_;
  HWND dialog_ = 0;
};

// The entries follow upper-cased byte order: L and M come before the bracket, and after the
// bracket come - (0x2D), . (0x2E) and A (0x41). The note begins with < (0x3C), which would sort
// before L, yet it stands last, so it is outside that order.
TEST_F(DirectoryListTest, ListsMatchingFilesThenDirectoriesAndDrivesAndEntersTheDirectory) {
  std::string left;
  ASSERT_EQ(List(dosRoot_ + "\\*.DOC", DDL_DIRECTORY | DDL_DRIVES, &left), 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{"LETTER.DOC", "memo.doc", "[-c-]", "[..]", "[archive]", kNotShown}));
  EXPECT_EQ(PathLine(), dosRoot_);
  EXPECT_EQ(CurrentDos(), dosRoot_);
  EXPECT_EQ(left, "*.DOC") << "the spec keeps only its pattern";
}

TEST_F(DirectoryListTest, DosPatternsMatchWithoutRegardToCase) {
  // A lone * takes only README, the name without a dot, while *.* takes that too. In MEMO?.DOC the
  // ? may stand for nothing, and in L*X.* what follows the * in the same part is ignored. The
  // extension is what follows the last dot, so budget.doc.bak answers to *.BAK and not to *.doc.
  // Both names that cannot be shown end in .doc, so the note appears only where the pattern takes
  // them.
  struct Case {
    const char* pattern;
    std::vector<std::string> files;
  } cases[] = {
      {"*.*", {"budget.doc.bak", "LETTER.DOC", "memo.doc", "notes.txt", "README", kNotShown}},
      {"*", {"README"}},
      {"*.doc", {"LETTER.DOC", "memo.doc", kNotShown}},
      {"?EMO.DOC", {"memo.doc"}},
      {"MEMO?.DOC", {"memo.doc"}},
      {"*.T?T", {"notes.txt"}},
      {"L*X.*", {"LETTER.DOC"}},
      {"notes.txt", {"notes.txt"}},
      {"*.BAK", {"budget.doc.bak"}},
      {"*.KVR", {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(List(dosRoot_ + "\\" + c.pattern, DDL_READWRITE), 1) << c.pattern;
    EXPECT_EQ(Items(), c.files) << c.pattern;
  }
  // The hidden name needs DDL_HIDDEN; the same pattern without it left the name out above.
  ASSERT_EQ(List(dosRoot_ + "\\*.doc", DDL_READWRITE | DDL_HIDDEN), 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{".hidden.doc", "LETTER.DOC", "memo.doc", kNotShown}));
  // DDL_EXCLUSIVE drops the ordinary files, and the note about them goes too.
  ASSERT_EQ(List(dosRoot_ + "\\*.doc", DDL_DRIVES | DDL_EXCLUSIVE), 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{"[-c-]"}));
}

TEST_F(DirectoryListTest, SelectionGivesDirectoriesAndDrivesAsPaths) {
  ASSERT_EQ(List(dosRoot_ + "\\*.DOC", DDL_DIRECTORY | DDL_DRIVES), 1);
  char out[128] = "unchanged";
  EXPECT_FALSE(DlgDirSelect(dialog_, out, kList)) << "no selection";
  EXPECT_STREQ(out, "") << "an empty text, not what the buffer held";

  // The return value tells a directory or drive (TRUE) from a file (FALSE). The text comes without
  // brackets and ends in a backslash or colon, so a pattern can be appended directly.
  Select("[archive]");
  EXPECT_TRUE(DlgDirSelect(dialog_, out, kList));
  EXPECT_STREQ(out, "archive\\");
  Select("[-c-]");
  EXPECT_TRUE(DlgDirSelect(dialog_, out, kList));
  EXPECT_STREQ(out, "c:");
  Select("[..]");
  EXPECT_TRUE(DlgDirSelect(dialog_, out, kList));
  EXPECT_STREQ(out, "..\\");
  Select("memo.doc");
  EXPECT_FALSE(DlgDirSelect(dialog_, out, kList));
  EXPECT_STREQ(out, "memo.doc");
  // Five bytes hold four characters and the terminator. The name has eight, and the result is an
  // empty text, not a cut one.
  char small[5];
  EXPECT_FALSE(DlgDirSelectEx(dialog_, small, sizeof small, kList)) << "memo.doc does not fit in 4";
  EXPECT_STREQ(small, "");
  Select(kNotShown);
  EXPECT_FALSE(DlgDirSelect(dialog_, out, kList));
  EXPECT_STREQ(out, "") << "the note names no file";
}

TEST_F(DirectoryListTest, SelectedDirectoryWithThePatternListsIt) {
  ASSERT_EQ(List(dosRoot_ + "\\*.DOC", DDL_DIRECTORY), 1);
  // The way the folder dialogs use a selected directory: name, then pattern.
  ASSERT_EQ(List("archive\\*.DOC", DDL_DIRECTORY), 1);
  // The relative spec worked because the first listing had made dosRoot_ the current directory.
  // archive is empty, so only its parent shows.
  EXPECT_EQ(CurrentDos(), dosRoot_ + "\\archive");
  EXPECT_EQ(Items(), (std::vector<std::string>{"[..]"}));
  ASSERT_EQ(List("..\\*.DOC", DDL_DIRECTORY), 1);
  EXPECT_EQ(CurrentDos(), dosRoot_);
  // A directory named without a pattern lists all of it.
  std::string left;
  ASSERT_EQ(List(dosRoot_ + "\\archive", DDL_READWRITE, &left), 1);
  EXPECT_EQ(CurrentDos(), dosRoot_ + "\\archive");
  EXPECT_EQ(left, "*.*");
}

TEST_F(DirectoryListTest, RootListsNoParentAndAMissingDirectoryChangesNothing) {
  // The listing needs a tmp directory at the root of C:, whatever else is there.
  ASSERT_EQ(List("C:\\*.KVR", DDL_DIRECTORY), 1);
  EXPECT_EQ(CurrentDos(), "C:\\");
  const auto items = Items();
  EXPECT_EQ(std::find(items.begin(), items.end(), "[..]"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "[tmp]"), items.end());

  ASSERT_EQ(List(dosRoot_ + "\\*.DOC", DDL_DIRECTORY), 1);
  // Taken before the failing call, to show that a directory that does not exist leaves the list,
  // the path line and the current directory as they were.
  const auto before = Items();
  std::string left;
  EXPECT_EQ(List(dosRoot_ + "\\nosuchdir\\*.DOC", DDL_DIRECTORY, &left), 0);
  EXPECT_EQ(CurrentDos(), dosRoot_);
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(PathLine(), dosRoot_);
}

TEST_F(DirectoryListTest, MappedDrivesShowAsDriveEntries) {
  ASSERT_TRUE(WriteProfileString("Drives", "D", root_.string().c_str()));
  ASSERT_EQ(List(dosRoot_ + "\\*.DOC", DDL_DRIVES | DDL_EXCLUSIVE), 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{"[-c-]", "[-d-]"}));
  ASSERT_EQ(List("D:\\*.DOC", DDL_READWRITE), 1);
  // The current directory is given by the drive it was entered through, though dosRoot_ names the
  // same place.
  EXPECT_EQ(CurrentDos(), "D:\\");
  EXPECT_EQ(Items(), (std::vector<std::string>{"LETTER.DOC", "memo.doc", kNotShown}));
  // A null value deletes the entry, so the mapping does not show up in the drive lists of later
  // tests.
  WriteProfileString("Drives", "D", nullptr);
}

}  // namespace
