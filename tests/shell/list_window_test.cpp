#include <algorithm>

#include "platform/gdi.h"
#include "shell/kvr_shell.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "shell_fixture.h"
#include "store/document_list.h"

namespace kvr::testing {
namespace {

using kvr::test::DrawOp;

class ListWindowTest : public ShellTest {
 protected:
  // The ID column of each painted index line.
  std::vector<int> PaintedIds() {
    std::vector<int> ids;
    const auto texts = PaintedTexts();
    for (size_t i = 1; i < texts.size(); ++i) ids.push_back(std::atoi(texts[i].substr(0, 8).c_str()));
    return ids;
  }
  std::pair<int, int> Range(int bar) {
    int min = -1, max = -1;
    GetScrollRange(window_, bar, &min, &max);
    return {min, max};
  }
  static std::vector<int> Ids(int first, int last) {
    std::vector<int> ids;
    for (int i = first; i <= last; ++i) ids.push_back(i);
    return ids;
  }
};

TEST_F(ListWindowTest, AllSevenColumnsInTheFixedFont) {
  MakeFolder("F.KVR", 5);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const auto paint = paints_->LastPaint(window_);
  const auto texts = paint.Texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0].text.size(), 124u);
  EXPECT_EQ(texts[0].text.substr(0, 21), "      ID       Name  ");
  EXPECT_EQ(texts[0].y, 0);
  const int lineHeight = LineHeight();
  for (size_t i = 1; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].text.size(), 124u) << i;
    EXPECT_EQ(texts[i].x, 0);
    EXPECT_EQ(texts[i].y, static_cast<int>(i) * lineHeight);
    EXPECT_FALSE(texts[i].italic);
  }
  EXPECT_EQ(texts[3].text.substr(0, 46), "       3 DOC3    TXT           4 12/31/93 To 3");
  EXPECT_NE(texts[0].face.find("Mono"), std::string::npos) << texts[0].face;
}

TEST_F(ListWindowTest, NoColumnsPaintEmptyLines) {
  MakeFolder("F.KVR", 3);
  SetProfile("[KVR]\nSETTINGS=0\n");
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const auto texts = PaintedTexts();
  ASSERT_EQ(texts.size(), 4u);
  for (const auto& t : texts) EXPECT_EQ(t, "");
  EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_HORZ));
}

TEST_F(ListWindowTest, DeletedLinesAreDarkGreyItalics) {
  MakeFolder("F.KVR", 4, 2);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const auto texts = paints_->LastPaint(window_).Texts();
  ASSERT_EQ(texts.size(), 5u);
  for (size_t i = 1; i < texts.size(); ++i) {
    const bool deleted = i % 2 == 0;
    EXPECT_EQ(texts[i].italic, deleted) << i;
    EXPECT_EQ(texts[i].color, deleted ? RGB(64, 64, 64) : RGB(0, 0, 0)) << i;
  }
}

TEST_F(ListWindowTest, ItalicFontFailureIsReportedAndDeletedLinesStayGrey) {
  MakeFolder("F.KVR", 2, 2);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  boxes_->Clear();
  kvr::test::FailFontCreation(1);
  InvalidateRect(window_, nullptr, FALSE);
  kvr::test::PumpMessages();
  const auto texts = paints_->LastPaint(window_).Texts();
  kvr::test::FailFontCreation(0);
  ASSERT_FALSE(boxes_->texts().empty());
  EXPECT_EQ(boxes_->texts()[0], "?Can't create font.");
  EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_FALSE(texts[2].italic);
  EXPECT_EQ(texts[2].color, RGB(64, 64, 64));
}

TEST_F(ListWindowTest, VerticalScrollingByEveryCode) {
  MakeFolder("F.KVR", 100);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(20);
  EXPECT_EQ(g_shell.visibleLines, 20);
  EXPECT_EQ(Range(SB_VERT), std::make_pair(0, 100));
  struct Step {
    int code;
    int thumb;
    int firstId;
  } steps[] = {
      {SB_BOTTOM, 0, 81},      // documents 80 to 99 counted from 0
      {SB_LINEDOWN, 0, 81},    // held at count - visible lines
      {SB_PAGEUP, 0, 61},      {SB_LINEUP, 0, 60},  {SB_PAGEDOWN, 0, 80}, {SB_TOP, 0, 1},
      {SB_LINEUP, 0, 1},       {SB_THUMBPOSITION, 95, 81}, {SB_THUMBPOSITION, 10, 11},
      {SB_THUMBTRACK, 50, 11}, {SB_ENDSCROLL, 0, 11},
  };
  for (const Step& s : steps) {
    SendMessage(window_, WM_VSCROLL, static_cast<WPARAM>(s.code), MAKELONG(static_cast<WORD>(s.thumb), 0));
    const auto ids = PaintedIds();
    ASSERT_EQ(ids.size(), 20u) << s.code;
    EXPECT_EQ(ids.front(), s.firstId) << "code " << s.code << " thumb " << s.thumb;
    EXPECT_EQ(GetScrollPos(window_, SB_VERT), s.firstId - 1) << s.code;
  }
  // Through the scroll bar itself, as a user clicks it.
  kvr::test::ScrollBarClick(window_, SB_VERT, SB_BOTTOM);
  EXPECT_EQ(PaintedIds(), Ids(81, 100));
}

TEST_F(ListWindowTest, TheBarHidesWhenEverythingFits) {
  MakeFolder("F.KVR", 20);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  SendMessage(window_, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(PaintedIds().front(), 11);
  // Enlarged: everything fits, the bar goes and the first document is first again.
  ShowLines(25);
  EXPECT_EQ(PaintedIds(), Ids(1, 20));
  EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_VERT));
  // Exactly as many documents as lines: the bar stays, and down moves nothing.
  ShowLines(20);
  EXPECT_TRUE(kvr::test::ScrollBarShown(window_, SB_VERT));
  EXPECT_EQ(Range(SB_VERT), std::make_pair(0, 20));
  SendMessage(window_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(PaintedIds().front(), 1);
}

TEST_F(ListWindowTest, HorizontalScrollingCutsCharactersFromTheLeft) {
  MakeFolder("F.KVR", 3);
  ASSERT_NE(Start("F.KVR"), 0);
  const int charWidth = CharWidth();
  ShowLines(10, 100 * charWidth);
  ASSERT_EQ(g_shell.visibleColumns, 100);
  EXPECT_TRUE(kvr::test::ScrollBarShown(window_, SB_HORZ));
  EXPECT_EQ(Range(SB_HORZ), std::make_pair(0, 124));
  // The thumb let go goes where it was dragged, clamped as a step right is.
  struct Step {
    int code;
    int offset;
    int thumb = 60;
  } steps[] = {{SB_LINERIGHT, 1},      {SB_PAGERIGHT, 24},         {SB_LINERIGHT, 24},       {SB_LINELEFT, 23},
               {SB_PAGELEFT, 0},       {SB_LINELEFT, 0},           {SB_THUMBPOSITION, 24},   {SB_THUMBPOSITION, 10, 10},
               {SB_THUMBTRACK, 10, 3}, {SB_THUMBPOSITION, 0, 0}};
  for (const Step& s : steps) {
    SendMessage(window_, WM_HSCROLL, static_cast<WPARAM>(s.code), MAKELONG(s.thumb, 0));
    const auto texts = PaintedTexts();
    EXPECT_EQ(g_shell.horizontalOffset, s.offset) << s.code;
    EXPECT_EQ(texts[0].size(), 124u - static_cast<size_t>(s.offset)) << s.code;
  }
  // Wide enough for the whole line: the bar goes and the offset returns to 0.
  SendMessage(window_, WM_HSCROLL, SB_PAGERIGHT, 0);
  ShowLines(10, 130 * charWidth);
  PaintedTexts();
  EXPECT_EQ(g_shell.horizontalOffset, 0);
  EXPECT_FALSE(kvr::test::ScrollBarShown(window_, SB_HORZ));
}

// Every paint leaves the list as a whole: beside a line cut short by the
// horizontal offset and below the last line the background shows, however
// often the highlight was drawn there before.
TEST_F(ListWindowTest, BesideAndBelowTheLinesEveryPaintLeavesTheBackground) {
  MakeFolder("F.KVR", 40);
  ASSERT_NE(Start("F.KVR"), 0);
  const int cw = CharWidth();
  const int h = LineHeight();
  // 100 whole columns and half of one more; 10 whole lines and half of one more.
  kvr::test::ResizeClient(window_, 100 * cw + cw / 2, 11 * h + h / 2);
  kvr::test::PumpMessages();
  ASSERT_EQ(g_shell.visibleColumns, 100);
  ASSERT_EQ(g_shell.visibleLines, 10);
  Click(20, h + 1);  // the first document, highlighted
  const int sliverX = 100 * cw + cw / 4;
  const int partLineY = 11 * h + h / 4;
  // At an offset of 24 the lines end at the 100th column; the highlight still
  // runs the whole line width.
  for (int code : {SB_PAGERIGHT, SB_LINELEFT, SB_LINERIGHT, SB_LINEDOWN, SB_LINEUP}) {
    SendMessage(window_, code == SB_LINEDOWN || code == SB_LINEUP ? WM_VSCROLL : WM_HSCROLL,
                static_cast<WPARAM>(code), 0);
    kvr::test::PumpMessages();
    if (g_shell.horizontalOffset != 24) continue;
    const bool highlighted = g_shell.highlightedLine == 1;
    EXPECT_EQ(kvr::test::ClientPixel(window_, sliverX, h + h / 2),
              highlighted ? RGB(127, 127, 127) : RGB(128, 128, 128))
        << "beside the first line after code " << code;
    EXPECT_EQ(kvr::test::ClientPixel(window_, sliverX, 3 * h + h / 2), RGB(128, 128, 128)) << code;
    EXPECT_EQ(kvr::test::ClientPixel(window_, 20, partLineY), RGB(128, 128, 128)) << code;
  }
  EXPECT_EQ(g_shell.horizontalOffset, 24);
}

TEST_F(ListWindowTest, ClicksSelectDocumentLinesOnly) {
  MakeFolder("F.KVR", 30);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  const int h = LineHeight();
  Click(20, 2 * h + 1);
  EXPECT_EQ(g_shell.selectedIndex, 1);
  EXPECT_EQ(g_shell.highlightedLine, 2);
  Click(20, h / 2);  // the heading
  EXPECT_EQ(g_shell.selectedIndex, 1);
  Click(20, 2 * h + 1);  // the highlighted line again
  EXPECT_EQ(g_shell.highlightedLine, 2);

  // The highlight follows the selection out of view and back.
  SendMessage(window_, WM_VSCROLL, SB_PAGEDOWN, 0);
  kvr::test::PumpMessages();
  EXPECT_TRUE(paints_->LastPaint(window_).Inverts().empty());
  EXPECT_EQ(g_shell.highlightedLine, 0);
  SendMessage(window_, WM_VSCROLL, SB_TOP, 0);
  kvr::test::PumpMessages();
  const auto inverts = paints_->LastPaint(window_).Inverts();
  ASSERT_EQ(inverts.size(), 1u);
  EXPECT_EQ(inverts[0].top, 2 * h);
  EXPECT_EQ(inverts[0].bottom, 3 * h);
  EXPECT_GT(inverts[0].right, 0);
}

TEST_F(ListWindowTest, AClickBelowTheLastDocumentChangesNothing) {
  MakeFolder("F.KVR", 3);
  ASSERT_NE(Start("F.KVR"), 0);
  ShowLines(10);
  Click(20, 6 * LineHeight() + 1);
  EXPECT_EQ(g_shell.selectedIndex, -1);
  EXPECT_EQ(g_shell.highlightedLine, 0);
}

}  // namespace
}  // namespace kvr::testing
