// WinHelp and the viewer as the user meets them: the window, its text, its
// links and buttons. Runs under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/help.h"
#include "platform/help/help_viewer.h"
#include "platform/help_test_support.h"
#include "tests/platform/scratch_env.h"

namespace {

using kvr::test::HelpRecorder;

// Unusual names, so that the search finds them only in the current directory.
const char kFixtureA[] = "viewer_fixture_a.hlp";
const char kFixtureB[] = "viewer_fixture_b.hlp";

const char kFixtureText[] =
    "@title Fixture Help\n"
    "@topic contents\n"
    "= Fixture Contents\n"
    "Read about [[folders|Folders]] or [[#21]].\n"
    "@topic folders 20\n"
    "= About Folders\n"
    "A folder holds documents. See also [[printing]].\n"
    "@topic printing 21\n"
    "= About Printing\n"
    "Printing takes the whole index.\n";

QWidget* Viewer() { return kvr::help::HelpViewerWindow(); }

QTextBrowser* Text() {
  QWidget* viewer = Viewer();
  return viewer == nullptr ? nullptr : viewer->findChild<QTextBrowser*>(kvr::help::kViewerTextName);
}

QPushButton* Button(const char* name) {
  QWidget* viewer = Viewer();
  return viewer == nullptr ? nullptr : viewer->findChild<QPushButton*>(name);
}

std::string Shown() {
  QTextBrowser* text = Text();
  return text == nullptr ? std::string() : text->toPlainText().toStdString();
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Clicks at a place of a widget of the viewer through the viewer's window, as
// the window system delivers a click, so that a modal dialog could block it.
void ClickAt(QWidget* widget, QPoint place) {
  QWidget* viewer = Viewer();
  QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(viewer, place));
}

void Click(QPushButton* button) { ClickAt(button, button->rect().center()); }

// Clicks the first link with that address, as a user would.
bool ClickLink(const QString& href) {
  QTextBrowser* text = Text();
  if (text == nullptr) return false;
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || fragment.charFormat().anchorHref() != href) continue;
      QTextCursor cursor(text->document());
      cursor.setPosition(fragment.position() + 1);
      const QRect rect = text->cursorRect(cursor);
      ClickAt(text->viewport(), rect.center());
      return true;
    }
  }
  return false;
}

class HelpViewerTest : public kvr::scratch::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    kvr::help::QuitHelp(nullptr);
    std::filesystem::current_path(root_);
    kvr::scratch::WriteWholeFile(root_ / kFixtureA, kFixtureText);
    kvr::scratch::WriteWholeFile(root_ / kFixtureB, "@title Other Fixture\n@topic only\n= Only Topic\nNothing else.\n");
  }
  void TearDown() override {
    kvr::help::QuitHelp(nullptr);
    ScratchTest::TearDown();
  }
};

TEST_F(HelpViewerTest, IndexShowsTheIndexTopicUnderTheFilesTitle) {
  EXPECT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_EQ(Viewer()->windowTitle().toStdString(), "Fixture Help");
  EXPECT_TRUE(Contains(Shown(), "Fixture Contents"));
  EXPECT_FALSE(Contains(Shown(), "About Folders"));
  EXPECT_FALSE(Button(kvr::help::kViewerBackName)->isEnabled());
}

std::vector<bool> g_startBoxClicks;

// The "Show at start" box shows with its own file only, as the program last
// set it, and a click hands the new state over.
TEST_F(HelpViewerTest, TheShowAtStartBoxGoesWithItsFile) {
  g_startBoxClicks.clear();
  // Named in another case than the request: help files have no case.
  SetShowAtStartBox("VIEWER_FIXTURE_A.HLP", false, [](bool checked) { g_startBoxClicks.push_back(checked); });
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  auto* box = Viewer()->findChild<QCheckBox*>(kvr::help::kViewerStartBoxName);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(box->text().toStdString(), "&Show at start");
  ClickAt(box, QPoint(8, box->height() / 2));
  EXPECT_TRUE(box->isChecked());
  ASSERT_EQ(WinHelp(1, kFixtureB, HELP_INDEX, 0), TRUE);
  EXPECT_FALSE(box->isVisible()) << "another file has no such box";
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->isChecked());
  ClickAt(box, QPoint(8, box->height() / 2));
  EXPECT_EQ(g_startBoxClicks, (std::vector<bool>{true, false}));
  SetShowAtStartBox(nullptr, false, nullptr);
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  EXPECT_FALSE(box->isVisible());
}

TEST_F(HelpViewerTest, LinksLeadToTopicsAndBackAndContentsReturn) {
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  ASSERT_TRUE(ClickLink("topic:folders"));
  EXPECT_TRUE(Contains(Shown(), "About Folders"));
  ASSERT_TRUE(ClickLink("topic:printing"));
  EXPECT_TRUE(Contains(Shown(), "About Printing"));

  QPushButton* back = Button(kvr::help::kViewerBackName);
  ASSERT_TRUE(back->isEnabled());
  Click(back);
  EXPECT_TRUE(Contains(Shown(), "About Folders"));
  Click(back);
  EXPECT_TRUE(Contains(Shown(), "Fixture Contents"));
  EXPECT_FALSE(back->isEnabled());

  // A link by context number, then Contents, then Back to where Contents was pressed.
  ASSERT_TRUE(ClickLink("topic:printing"));
  Click(Button(kvr::help::kViewerContentsName));
  EXPECT_TRUE(Contains(Shown(), "Fixture Contents"));
  Click(back);
  EXPECT_TRUE(Contains(Shown(), "About Printing"));
}

TEST_F(HelpViewerTest, KeyboardFollowsLinksAndWorksTheButtons) {
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer()));
  QWindow* window = Viewer()->windowHandle();
  Text()->setFocus();
  // Tab marks the first link, Enter follows it.
  QTest::keyClick(window, Qt::Key_Tab);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(Contains(Shown(), "About Folders")) << Shown();
  // A button's Alt key presses it with a short animation; wait for its click.
  QTest::keyClick(window, Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([] { return Contains(Shown(), "Fixture Contents"); })) << Shown();
  ASSERT_TRUE(ClickLink("topic:printing"));
  QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([] { return Contains(Shown(), "Fixture Contents"); })) << Shown();
}

TEST_F(HelpViewerTest, EscapeAndControlWCloseTheViewer) {
  for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
    ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer()));
    Text()->setFocus();
    QTest::keyClick(Viewer()->windowHandle(), key.key(), key.keyboardModifiers());
    EXPECT_TRUE(QTest::qWaitFor([] { return Viewer() == nullptr || !Viewer()->isVisible(); }))
        << QKeySequence(key).toString().toStdString();
  }
}

TEST_F(HelpViewerTest, ContextShowsItsTopicAndTheKvrPrintTopicIs14) {
  EXPECT_EQ(WinHelp(1, kFixtureA, HELP_CONTEXT, 21), TRUE);
  EXPECT_TRUE(Contains(Shown(), "About Printing"));

  // The main help as the program names it: its own directory in DOS form. That
  // directory holds no help here, so the search finds the tree's KVR.HLP.
  const std::string mainHelp = kvr::dos::FromHost(root_.string()) + "\\KVR.HLP";
  EXPECT_EQ(WinHelp(1, mainHelp.c_str(), HELP_CONTEXT, 14), TRUE);
  EXPECT_EQ(Viewer()->windowTitle().toStdString(), "Kavrel Help");
  EXPECT_TRUE(Contains(Shown(), "Print command")) << Shown();
  EXPECT_TRUE(Contains(Shown(), "prints the index of the open folder")) << Shown();
  // A new file starts a new history.
  EXPECT_FALSE(Button(kvr::help::kViewerBackName)->isEnabled());
}

TEST_F(HelpViewerTest, MissingFileShowsTheViewersOwnMessage) {
  EXPECT_EQ(WinHelp(1, "NOSUCH.HLP", HELP_INDEX, 0), FALSE);
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_EQ(Viewer()->windowTitle().toStdString(), "Help");
  const std::string shown = Shown();
  EXPECT_TRUE(Contains(shown, "The help file NOSUCH.HLP cannot be found.")) << shown;
  EXPECT_TRUE(Contains(shown, root_.string())) << shown;
  EXPECT_FALSE(Button(kvr::help::kViewerContentsName)->isEnabled());
}

TEST_F(HelpViewerTest, MissingContextAndDamagedFileShowMessages) {
  EXPECT_EQ(WinHelp(1, kFixtureA, HELP_CONTEXT, 99), FALSE);
  EXPECT_TRUE(Contains(Shown(), "has no topic for context number 99")) << Shown();
  EXPECT_EQ(Viewer()->windowTitle().toStdString(), "Fixture Help");
  Click(Button(kvr::help::kViewerContentsName));
  EXPECT_TRUE(Contains(Shown(), "Fixture Contents"));

  kvr::scratch::WriteWholeFile(root_ / "damaged.hlp", "@title Damaged\n@topic a\n= A\nsee [[nowhere]]\n");
  EXPECT_EQ(WinHelp(1, "damaged.hlp", HELP_INDEX, 0), FALSE);
  EXPECT_TRUE(Contains(Shown(), "is damaged")) << Shown();
  EXPECT_TRUE(Contains(Shown(), "Line 4")) << Shown();
}

TEST_F(HelpViewerTest, QuitClosesTheViewerWhicheverFileItShows) {
  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  EXPECT_EQ(WinHelp(1, kFixtureB, HELP_QUIT, 0), TRUE);
  EXPECT_FALSE(Viewer()->isVisible());

  // A file that was not found shows the viewer's message; a quit closes that too.
  ASSERT_EQ(WinHelp(1, "kvr_missing.hlp", HELP_INDEX, 0), FALSE);
  ASSERT_TRUE(Viewer()->isVisible());
  WinHelp(1, "KVRNOTES.HLP", HELP_QUIT, 0);
  EXPECT_FALSE(Viewer()->isVisible());

  // Asked again after a quit, the viewer comes back.
  EXPECT_EQ(WinHelp(1, kFixtureB, HELP_INDEX, 0), TRUE);
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_TRUE(Contains(Shown(), "Only Topic"));
}

TEST_F(HelpViewerTest, RecorderRecordsRequestsAndShowsOnlyWhenAsked) {
  {
    HelpRecorder recorder;
    EXPECT_EQ(WinHelp(7, kFixtureA, HELP_CONTEXT, 20), TRUE);
    EXPECT_EQ(WinHelp(8, "KVRNOTES.HLP", HELP_QUIT, 0), TRUE);
    ASSERT_EQ(recorder.requests().size(), 2u);
    const kvr::test::RecordedHelpRequest& first = recorder.requests()[0];
    EXPECT_EQ(first.owner, 7);
    EXPECT_EQ(first.file, kFixtureA);
    EXPECT_EQ(first.command, HELP_CONTEXT);
    EXPECT_EQ(first.data, 20u);
    const kvr::test::RecordedHelpRequest& second = recorder.requests()[1];
    EXPECT_EQ(second.owner, 8);
    EXPECT_EQ(second.file, "KVRNOTES.HLP");
    EXPECT_EQ(second.command, HELP_QUIT);
    EXPECT_TRUE(Viewer() == nullptr || !Viewer()->isVisible());
  }
  HelpRecorder outer(HelpRecorder::Mode::RecordAndShow);
  {
    // The newest recorder records; the one it hides gets nothing.
    HelpRecorder inner;
    WinHelp(2, kFixtureB, HELP_INDEX, 0);
    EXPECT_EQ(inner.requests().size(), 1u);
    EXPECT_TRUE(outer.requests().empty());
  }
  EXPECT_EQ(WinHelp(3, kFixtureA, HELP_CONTEXT, 20), TRUE);
  ASSERT_EQ(outer.requests().size(), 1u);
  EXPECT_EQ(outer.requests()[0].owner, 3);
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_TRUE(Contains(Shown(), "About Folders"));
}

TEST_F(HelpViewerTest, UnknownCommandAndNoFileShowNothing) {
  EXPECT_EQ(WinHelp(1, kFixtureA, 99, 0), FALSE);
  EXPECT_EQ(WinHelp(1, nullptr, HELP_INDEX, 0), FALSE);
  EXPECT_EQ(WinHelp(1, "", HELP_CONTEXT, 11), FALSE);
  EXPECT_TRUE(Viewer() == nullptr || !Viewer()->isVisible());
}

TEST_F(HelpViewerTest, HelpAskedForFromAModalDialogTakesTheMouse) {
  QDialog dialog;
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

  ASSERT_EQ(WinHelp(1, kFixtureA, HELP_INDEX, 0), TRUE);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer()));
  ASSERT_TRUE(ClickLink("topic:folders"));
  EXPECT_TRUE(Contains(Shown(), "About Folders"));
  EXPECT_TRUE(dialog.isVisible());

  dialog.hide();
  // The dialog gone, the viewer still works on its own.
  Click(Button(kvr::help::kViewerBackName));
  EXPECT_TRUE(Contains(Shown(), "Fixture Contents"));
}

}  // namespace
