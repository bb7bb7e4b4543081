// How the program's dialogs and its list read to a screen reader, offscreen:
// the label, group and Tab rules over the program's own templates, and the
// list's table as the accessibility interfaces give it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/shell_state.h"
#include "platform/dialog_layout.h"
#include "platform/ui_test_support.h"
#include "resources/kvr.h"
#include "shell/kvr_shell.h"
#include "shell_fixture.h"

namespace {

using kvr::ui::DialogItem;

struct Template {
  std::vector<DialogItem> items;
  kvr::ui::DialogReading reading;

  explicit Template(const char* name) {
    EXPECT_TRUE(kvr::ui::RegisteredDialogItems(name, &items)) << name;
    reading = kvr::ui::ReadDialog(items);
  }
  int IndexOf(int id) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) return static_cast<int>(i);
    ADD_FAILURE() << "no item " << id;
    return 0;
  }
  std::string TextOf(int index) const {
    return index < 0 ? "<none>" : items[static_cast<size_t>(index)].text ? items[static_cast<size_t>(index)].text : "";
  }
  std::string LabelOf(int id) const { return TextOf(reading.labelOf[static_cast<size_t>(IndexOf(id))]); }
  std::string GroupOf(int id) const {
    const int group = reading.groupOf[static_cast<size_t>(IndexOf(id))];
    return group < 0 ? "<none>" : TextOf(reading.titleOf[static_cast<size_t>(group)]);
  }
  std::vector<int> TabIds() const {
    std::vector<int> ids;
    for (int i : reading.tabOrder) ids.push_back(items[static_cast<size_t>(i)].id);
    return ids;
  }
};

TEST(DialogReadingTest, EveryBoxIsLabelledByTheTextBesideOrAboveIt) {
  struct Case {
    const char* templateName;
    int id;
    const char* label;
  };
  const Case cases[] = {
      // The label above the name box, not the list the mnemonic leads to.
      {"OPENBOX", IDC_OPEN_NAME, "Open File &Name"},
      {"OPENBOX", IDC_OPEN_DIRLINE, "&Files in"},
      {"OPENBOX", IDC_OPEN_LIST, "&Files in"},
      {"NEWBOX", IDC_NEW_NAME, "New Folder Name"},
      {"DELBOX", IDC_DELETE_ID, "Document ID"},
      // The label on the row, not "Document Information" right above it.
      {"ADD", IDC_ADD_DATE, "Date"},
      {"ADD", IDC_ADD_TO, "To"},
      {"ADD", IDC_ADD_FROM, "From"},
      {"ADD", IDC_ADD_SUBJECT, "Subject"},
      // Values: the text before them.
      {"ADD", IDC_ADD_DOCID, "Document ID"},
      {"ADD", IDC_ADD_PATH, "FileName"},
      {"ADD", IDC_ADD_SIZE, "File Size"},
      {"EXTRACT", IDC_EX_DOCID, "Document ID"},
      {"EXTRACT", IDC_EX_SUBJECT, "Subject"},
      {"EXTRACT", IDC_EX_TARGET, "Extract to File Name"},
      {"MV", IDC_MV_DRIVE, "Mount Volume in Drive"},
      {"SRCHBOX", IDC_SEARCH_PATTERN, "Search For"},
      // "Search For" names the pattern beside it, not the hits below.
      {"SRCHBOX", IDC_SEARCH_RESULTS, "<none>"},
      {"VIEWBOX", IDC_VIEW_TEXT, "Text"},
  };
  for (const Case& c : cases) {
    const Template t(c.templateName);
    EXPECT_EQ(t.LabelOf(c.id), c.label) << c.templateName << " item " << c.id;
  }
  // Labels and headings are no values themselves.
  const Template add("ADD");
  for (int id : {IDC_ADD_LABEL_DOCID, IDC_ADD_LABEL_TO, IDC_ADD_HEADING}) EXPECT_EQ(add.LabelOf(id), "<none>") << id;
}

TEST(DialogReadingTest, SettingsFramesAreGroupsNamedByTheirTitles) {
  const Template t("SETTINGS");
  struct Case {
    int id;
    const char* group;
  };
  const Case cases[] = {
      {IDC_SET_DOCID, "Open Folder View"},
      {IDC_SET_SUBJECT, "Open Folder View"},
      {IDC_SET_LAUNCH, "Extract"},
      {IDC_SET_DELNOTMOD, "Extract"},
      {IDC_SET_DBL_EXTRACT, "Double Click"},
      {IDC_SET_DBL_VIEW, "Double Click"},
      {IDC_SET_SRCHINDEX, "Search"},
      {IDC_SET_MATCHCASE, "Search"},
      // Under the frame, not in it.
      {IDC_SET_DELETEADDED, "<none>"},
      {IDD_OK, "<none>"},
      // The titles name their groups and belong to none.
      {IDC_SET_TITLE_DBLCLICK, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.GroupOf(c.id), c.group) << "item " << c.id;
}

TEST(DialogReadingTest, TabFollowsTheScreenWhereTheTemplateDoesNot) {
  struct Case {
    const char* templateName;
    std::vector<int> order;
  };
  const Case cases[] = {
      // The template puts the list before the name box above it.
      {"OPENBOX", {IDC_OPEN_NAME, IDC_OPEN_LIST, IDD_OK, IDD_CANCEL}},
      // External Volume stands above Delete Add File, both left of Cancel.
      {"ADD",
       {IDC_ADD_DATE, IDC_ADD_TO, IDC_ADD_FROM, IDC_ADD_SUBJECT, IDD_OK, IDC_ADD_EXTERNAL, IDC_ADD_DELETEADDED,
        IDD_CANCEL}},
      // The document ID's box is above its buttons.
      {"DELBOX", {IDC_DELETE_ID, IDD_CANCEL, IDD_OK}},
      // The text is left of the buttons on their row.
      {"VIEWBOX", {IDC_VIEW_TEXT, IDC_VIEW_PREVIOUS, IDC_VIEW_NEXT, IDD_OK, IDD_CANCEL}},
      // Already the screen's: unchanged.
      {"NEWBOX", {IDC_NEW_NAME, IDD_OK, IDD_CANCEL}},
      // Groups keep together, row by row; Delete Added File is on the
      // Search group's row, left of it.
      {"SETTINGS",
       {IDC_SET_DOCID, IDC_SET_FILENAME, IDC_SET_SIZE, IDC_SET_DATE, IDC_SET_TO, IDC_SET_FROM, IDC_SET_SUBJECT,
        IDC_SET_LAUNCH, IDC_SET_DELNOTMOD, IDC_SET_DBL_EXTRACT, IDC_SET_DBL_VIEW, IDC_SET_DELETEADDED,
        IDC_SET_SRCHINDEX, IDC_SET_SRCHTEXT, IDC_SET_MATCHCASE, IDD_OK, IDD_CANCEL}},
  };
  for (const Case& c : cases) EXPECT_EQ(Template(c.templateName).TabIds(), c.order) << c.templateName;
}

}  // namespace

namespace kvr::testing {
namespace {

class ReadAloudTest : public ShellTest {
 protected:
  // The main window's list as the tools see it.
  QAccessibleInterface* List() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || !top->windowTitle().startsWith("Kavrel")) continue;
      QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(top);
      for (int i = 0; frame && i < frame->childCount(); ++i)
        if (QAccessibleInterface* child = frame->child(i); child && child->tableInterface()) return child;
    }
    return nullptr;
  }
  void Key(int vk) {
    kvr::test::PressKey(window_, vk);
    kvr::test::PumpMessages();
    QApplication::processEvents();
  }
};

TEST_F(ReadAloudTest, TheListIsATableOfWhatItsLinesShow) {
  MakeFolder("F.KVR", 3, 2);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const std::vector<std::string> painted = PaintedTexts();
  ASSERT_GE(painted.size(), 4u);
  QAccessibleInterface* list = List();
  ASSERT_NE(list, nullptr);
  QAccessibleInterface* frame = list->parent();
  EXPECT_EQ(frame->role(), QAccessible::Window);
  EXPECT_EQ(frame->text(QAccessible::Name).toStdString(), Caption());
  EXPECT_EQ(list->role(), QAccessible::Table);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_EQ(table->rowCount(), 3);
  // Every cell says what its line shows in its column, blanks trimmed; the
  // headings are the heading line's.
  const auto columns = ShownListColumns(g_settingsWord);
  ASSERT_EQ(table->columnCount(), static_cast<int>(columns.size()));
  auto piece = [](const std::string& line, size_t at, size_t width) {
    std::string s = at < line.size() ? line.substr(at, width) : "";
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  size_t at = 0;
  for (int c = 0; c < table->columnCount(); ++c) {
    const size_t width = static_cast<size_t>(columns[static_cast<size_t>(c)].width);
    QAccessibleInterface* heading = table->cellAt(0, c)->tableCellInterface()->columnHeaderCells().value(0);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(QAccessible::Name).toStdString(), piece(painted[0], at, width));
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(table->cellAt(r, c)->text(QAccessible::Name).toStdString(),
                piece(painted[static_cast<size_t>(r) + 1], at, width))
          << "row " << r << " column " << c;
    at += width;
  }
  // What the grey italics show: the second document is deleted (every second).
  std::vector<std::string> notes;
  for (int r = 0; r < 3; ++r) notes.push_back(table->cellAt(r, 4)->text(QAccessible::Description).toStdString());
  EXPECT_EQ(notes, (std::vector<std::string>{"", "deleted", ""}));
  // The selection is the list's.
  g_shell.selectedIndex = 2;
  EXPECT_EQ(table->selectedRows(), QList<int>{2});
  EXPECT_TRUE(table->cellAt(2, 1)->state().selected);
  EXPECT_FALSE(table->cellAt(0, 1)->state().selected);
}

// (What the tools hear as the selection moves needs the accessibility bus:
// kavrel_read_aloud_under_xvfb.)
TEST_F(ReadAloudTest, KeysAndClicksMoveTheTablesSelectionAndFocusRow) {
  MakeFolder("F.KVR", 30);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  QAccessibleInterface* list = List();
  ASSERT_NE(list, nullptr);
  QAccessibleTableInterface* table = list->tableInterface();
  auto focusRow = [&] {
    QAccessibleInterface* focus = list->focusChild();
    return focus ? focus->tableCellInterface()->rowIndex() : -1;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int selected;
  };
  const Step steps[] = {
      {"Home", [&] { Key(VK_HOME); }, 0},
      {"Down", [&] { Key(VK_DOWN); }, 1},
      {"End", [&] { Key(VK_END); }, 29},
      {"a click on the third line", [&] { Click(4, LineHeight() * 3 + LineHeight() / 2); }, 22},
      {"Left, which moves no selection", [&] { Key(VK_LEFT); }, 22},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(table->selectedRows(), QList<int>{s.selected}) << s.what;
    EXPECT_EQ(focusRow(), s.selected) << s.what;
    EXPECT_TRUE(table->cellAt(s.selected, 2)->state().selected) << s.what;
    EXPECT_FALSE(table->cellAt(s.selected, 2)->state().offscreen) << s.what;
  }
  // Scrolled out of sight, the first rows say so, and have no place.
  EXPECT_TRUE(table->cellAt(0, 0)->state().offscreen);
  EXPECT_TRUE(table->cellAt(0, 0)->rect().isNull());
  // A cell's place is its piece of its line.
  const QRect cell = table->cellAt(22, 1)->rect();
  const QRect widget(list->rect());
  EXPECT_EQ(cell.top() - widget.top(), LineHeight() * 3);
  EXPECT_EQ(cell.left() - widget.left(), CharWidth() * ShownListColumns(g_settingsWord)[0].width);
  EXPECT_EQ(cell.height(), LineHeight());
}

// The hit list of the Search dialog now up, cell by cell, headings first.
std::vector<std::vector<std::string>> SearchHitCells() {
  std::vector<std::vector<std::string>> rows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->windowTitle().startsWith("Search")) continue;
    QAccessibleInterface* d = QAccessible::queryAccessibleInterface(top);
    for (int i = 0; d && i < d->childCount(); ++i) {
      QAccessibleInterface* list = d->child(i);
      QAccessibleTableInterface* t = list->tableInterface();
      if (!t) continue;
      rows.emplace_back();
      for (int c = 0; list->role() == QAccessible::Table && c < t->columnCount(); ++c)
        rows.back().push_back(
            t->cellAt(0, c)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name).toStdString());
      for (int r = 0; r < t->rowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < t->columnCount(); ++c)
          rows.back().push_back(t->cellAt(r, c)->text(QAccessible::Name).toStdString());
      }
    }
  }
  return rows;
}

TEST_F(ReadAloudTest, SearchHitsReadInTheListsColumnsAndNoMatchAsOneLine) {
  MakeFolder("F.KVR", 3);
  ASSERT_NE(Start("F.KVR"), 0);
  std::vector<std::vector<std::string>> hits, none;
  ui_->When("SRCHBOX")
      .Type(IDC_SEARCH_PATTERN, "DOC")
      .Click(IDC_SEARCH_FIND)
      .Look([&](HWND) {
        QApplication::processEvents();
        hits = SearchHitCells();
      })
      .Type(IDC_SEARCH_PATTERN, "nowhere at all")
      .Click(IDC_SEARCH_FIND)
      .Look([&](HWND) {
        QApplication::processEvents();
        none = SearchHitCells();
      })
      .Click(IDD_CANCEL);
  Choose(IDM_SEARCH);
  // The headings, then the three hits.
  ASSERT_EQ(hits.size(), 4u);
  const auto columns = ShownListColumns(g_settingsWord);
  ASSERT_EQ(hits[0].size(), columns.size());
  EXPECT_EQ(hits[0].front(), "ID");
  for (size_t r = 1; r < hits.size(); ++r) {
    EXPECT_EQ(hits[r].front(), std::to_string(r)) << "row " << r;
    EXPECT_EQ(hits[r][1], "DOC" + std::to_string(r) + "    TXT") << "row " << r;  // the 12-character form
  }
  // No headings, one line.
  EXPECT_EQ(none, (std::vector<std::vector<std::string>>{{}, {".... No Match ...."}}));
}

}  // namespace
}  // namespace kvr::testing
