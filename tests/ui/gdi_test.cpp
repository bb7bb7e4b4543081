// Fonts and text measuring: the fixed font is truly fixed, its italic twin
// keeps its metrics, the system font is proportional, and the context's
// state behaves as the program expects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/ui/fake_app.h"

namespace {

// Exercises fonts, text extents and drawing state, mostly on a screen context from GetDC(0), which
// needs no window. The font tests copy the stock fixed font's description into a LOGFONT, change a
// field or two and create a new font, so each comparison isolates that change. A created font is
// selected, measured, swapped out again and only then deleted. The last test draws on a real
// window outside any paint and checks both the pixels and the recorded calls.
class GdiTest : public UiTest {};

// GetTextExtent packs the width into the low word and the height into the high word. The length is
// counted in bytes, so a Windows-1252 character such as \xE9 counts once.
int ExtentWidth(HDC dc, const char* text) { return LOWORD(GetTextExtent(dc, text, static_cast<int>(std::strlen(text)))); }

TEST_F(GdiTest, FixedFontGivesEveryCharacterTheMaximumWidth) {
  HDC dc = GetDC(0);
  const HGDIOBJ fixed = GetStockObject(ANSI_FIXED_FONT);
  ASSERT_NE(fixed, 0);
  SelectObject(dc, fixed);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_GT(tm.tmHeight, 0);
  EXPECT_GT(tm.tmMaxCharWidth, 0);
  // The flag reads backwards from its name: TMPF_FIXED_PITCH set means variable pitch.
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "bit 0 clear: a fixed-pitch font";
  // The list window places columns by tmMaxCharWidth; every line must agree.
  for (const char* line : {"iiiiiiiiii", "MMMMMMMMMM", "   12/ 3/93", "caf\xE9 \xC4\xD6\xDC\xDF"}) {
    // The last string is nine bytes, accented letters included, so it must measure nine cells;
    // counted as UTF-8 it would be fourteen.
    EXPECT_EQ(ExtentWidth(dc, line), static_cast<int>(std::strlen(line)) * tm.tmMaxCharWidth) << line;
  }
  EXPECT_EQ(HIWORD(GetTextExtent(dc, "x", 1)), tm.tmHeight);

  LOGFONT lf;
  ASSERT_EQ(GetObject(fixed, sizeof lf, &lf), static_cast<int>(sizeof lf));
  // The low two bits hold the pitch; the family sits in the bits above them.
  EXPECT_EQ(lf.lfPitchAndFamily & 0x03, FIXED_PITCH);
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans Mono");
  lf.lfItalic = 1;
  const HFONT italic = CreateFontIndirect(&lf);
  ASSERT_NE(italic, 0);
  // SelectObject answers with the object it replaces, which also confirms that the fixed font was
  // still selected.
  EXPECT_EQ(SelectObject(dc, italic), fixed);
  TEXTMETRIC itm;
  GetTextMetrics(dc, &itm);
  EXPECT_EQ(itm.tmItalic, 1);
  EXPECT_EQ(itm.tmHeight, tm.tmHeight);
  // The sums are compared, so the italic face may divide its width differently between the two
  // fields while the total stays the same.
  EXPECT_EQ(itm.tmMaxCharWidth + itm.tmOverhang, tm.tmMaxCharWidth + tm.tmOverhang);
  // The italic font leaves the context before it is deleted, as a selected font must not be
  // deleted.
  EXPECT_EQ(SelectObject(dc, fixed), italic);
  EXPECT_TRUE(DeleteObject(italic));
  EXPECT_EQ(SelectObject(dc, italic), 0) << "a deleted font is no font";
  ReleaseDC(0, dc);
}

TEST_F(GdiTest, SystemFontIsProportionalAndTheDefaultOfAContext) {
  HDC dc = GetDC(0);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  EXPECT_LT(ExtentWidth(dc, "iiii"), ExtentWidth(dc, "MMMM"));
  // Nothing has been selected yet, so the object handed back is the context's default.
  EXPECT_EQ(SelectObject(dc, GetStockObject(ANSI_FIXED_FONT)), GetStockObject(SYSTEM_FONT));
  ReleaseDC(0, dc);
}

TEST_F(GdiTest, CellHeightFontFitsItsCell) {
  HDC dc = GetDC(0);
  LOGFONT lf;
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof lf, &lf);
  for (int cell : {10, 20, 31}) {
    // A positive lfHeight asks for a cell height, internal leading included. For 20 the result may
    // be 17 to 20 pixels, never more.
    lf.lfHeight = cell;
    lf.lfWeight = FW_BOLD;
    const HFONT f = CreateFontIndirect(&lf);
    ASSERT_NE(f, 0);
    SelectObject(dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_LE(tm.tmHeight, cell);
    EXPECT_GE(tm.tmHeight, cell - 3) << "as large as fits";
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
  ReleaseDC(0, dc);
}

TEST_F(GdiTest, FontCreationCanBeMadeToFail) {
  LOGFONT lf;
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof lf, &lf);
  // The argument counts creations from here on: the second one fails, and the third works again.
  kvr::test::FailFontCreation(2);
  const HFONT first = CreateFontIndirect(&lf);
  EXPECT_NE(first, 0);
  EXPECT_EQ(CreateFontIndirect(&lf), 0);
  const HFONT third = CreateFontIndirect(&lf);
  EXPECT_NE(third, 0);
  DeleteObject(first);
  DeleteObject(third);
}

TEST_F(GdiTest, ContextStateAnswersWithThePreviousValue) {
  HDC dc = GetDC(0);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetTextColor(dc, RGB(64, 64, 64)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(64, 64, 64));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  // An unknown mode is refused with 0 and leaves TRANSPARENT in place, as the next line confirms.
  EXPECT_EQ(SetBkMode(dc, 99), 0);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_TRUE(DeleteObject(GetStockObject(GRAY_BRUSH))) << "stock objects stay";
  LOGBRUSH lb;
  ASSERT_EQ(GetObject(GetStockObject(GRAY_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(128, 128, 128));
  EXPECT_EQ(ReleaseDC(0, dc), 1);
  EXPECT_EQ(ReleaseDC(0, dc), 0);
  // The last colour set was RGB(1, 2, 3), so a 0 here cannot be left over from the live context.
  EXPECT_EQ(GetTextColor(dc), 0u) << "a released context is gone";
}

TEST_F(GdiTest, TransparentTextLeavesTheBackgroundAndDcOutsidePaintDrawsAtOnce) {
  kvr::test::PaintRecorder paints;
  HWND window = CreateFakeWindow();
  ASSERT_NE(window, 0);
  HDC dc = GetDC(window);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // Ten lines down is clear of the heading, the italic line and the bar that the window's own
  // paint draws at the top.
  const int y = 10 * tm.tmHeight;
  SetBkMode(dc, TRANSPARENT);
  // Spaces have no ink, so the pixel shows only whether the cell's background was filled.
  TextOut(dc, 0, y, "    ", 4);
  EXPECT_EQ(kvr::test::ClientPixel(window, 1, y + 1), RGB(128, 128, 128));
  SetBkMode(dc, OPAQUE);
  TextOut(dc, 0, y, "    ", 4);
  EXPECT_EQ(kvr::test::ClientPixel(window, 1, y + 1), RGB(255, 255, 255));
  const RECT r{0, y, 4 * tm.tmMaxCharWidth, y + tm.tmHeight};
  InvertRect(dc, &r);
  EXPECT_EQ(kvr::test::ClientPixel(window, 1, y + 1), RGB(0, 0, 0));
  InvertRect(dc, &r);
  EXPECT_EQ(kvr::test::ClientPixel(window, 1, y + 1), RGB(255, 255, 255));
  ReleaseDC(window, dc);

  const auto& all = paints.paints();
  ASSERT_FALSE(all.empty());
  const auto& last = all.back();
  EXPECT_FALSE(last.beginPaint);
  EXPECT_EQ(last.window, window);
  // Both TextOut calls and both inversions land in one record, although no BeginPaint surrounds
  // them.
  ASSERT_EQ(last.Texts().size(), 2u);
  EXPECT_FALSE(last.Texts()[0].opaque);
  EXPECT_EQ(last.Inverts().size(), 2u);
}

}  // namespace
