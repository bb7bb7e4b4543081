// Printer device contexts: what CreateDC accepts, the printer's default
// font and measures, the escapes over a real PDF, the abort procedure's
// turns, and the file appearing only when the job is complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/unnamed_file.h"
#include "tests/print/pdf_tools.h"
#include "tests/ui/fake_app.h"

namespace {

using kvr::test::PrinterScript;

// Runs printer device contexts through whole print jobs and judges them by return values and by
// what is left on disk. A finished job goes CreateDC, STARTDOC, lines of text, NEWFRAME after each
// page, ENDDOC, DeleteDC; other tests break that order or inject faults. The fixture gives every
// test a new temporary directory, so counting its entries shows whether a scratch file stayed
// behind. An existing OUT.PDF holding the word "old" serves as the marker for a file that must not
// be touched yet.
class PrinterDeviceTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and dir_ can
    // take the name only after the call succeeds.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-printer-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    printers_ = std::make_unique<PrinterScript>();
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the printer script goes first, then the
    // directory, then the base fixture.
    printers_.reset();
    std::filesystem::remove_all(dir_);
    UiTest::TearDown();
  }
  // Dos and Host name the same file in two forms: CreateDC gets the DOS path as its port, while
  // the standard streams and the filesystem calls need the host path.
  std::string Dos(const std::string& name) const { return kvr::dos::FromHost(dir_ + "/" + name); }
  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  static void Line(HDC dc, int y, const char* text) { TextOut(dc, 150, y, text, static_cast<int>(std::strlen(text))); }

  std::string dir_;
  std::unique_ptr<PrinterScript> printers_;
};

TEST_F(PrinterDeviceTest, WhatCreateDcTakes) {
  // Only "Office" is registered, so the rows naming "Nowhere" test a destination that does not
  // exist.
  printers_->AddDestination("Office");
  std::filesystem::create_directory(Host("SUB"));
  // Nothing opens the other end of this FIFO, so a plain blocking open for writing would hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo(Host("PIPE").c_str(), 0600), 0);
  struct Case {
    const char* driver;
    const char* device;
    std::string port;
    bool made;
  };
  const Case cases[] = {
      {"PDF", "PDF", Dos("NEW.PDF"), true},
      {"pdf", "anything", Dos("NEW.PDF"), true},
      {"CUPS", "Office", "Office", true},
      {"DRV", "Office", "LPT1:", true},  // any other driver: the destination the device names
      {"CUPS", "Nowhere", "Nowhere", false},
      {"CUPS", "", "x", false},
      {"", "Office", "Office", false},
      {"PDF", "PDF", "", false},
      {"PDF", "PDF", Dos("SUB"), false},            // a directory
      {"PDF", "PDF", Dos("PIPE"), false},           // never blocks on a FIFO
      {"PDF", "PDF", Dos("NODIR") + "\\X.PDF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "," + c.device + "," + c.port);
    const HDC dc = CreateDC(c.driver, c.device, c.port.c_str(), nullptr);
    EXPECT_EQ(dc != 0, c.made);
    if (dc) {
      EXPECT_TRUE(DeleteDC(dc));
    }
  }
}

TEST_F(PrinterDeviceTest, TheDefaultFontIsTheListFontAtTwelvePoints) {
  const HDC dc = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // A4 or Letter less the quarter-inch margins, in the printer's pixels.
  EXPECT_GT(GetDeviceCaps(dc, VERTRES), 3000);
  // The bounds hold for either paper. Letter is the shorter, 11 * 300 - 150 = 3150 pixels high,
  // and A4 the narrower, about 2480 - 150 = 2330 pixels wide.
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 2300);
  LOGFONT printerFont{};
  LOGFONT listFont{};
  // SelectObject returns the font it displaces, so selecting a stock font is the way to get hold
  // of the printer's default font.
  const HGDIOBJ own = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  ASSERT_NE(own, 0);
  GetObject(own, sizeof printerFont, &printerFont);
  GetObject(GetStockObject(ANSI_FIXED_FONT), sizeof listFont, &listFont);
  EXPECT_STREQ(printerFont.lfFaceName, listFont.lfFaceName);
  // 12 * 300 / 72 = 50; the minus sign means character height rather than cell height.
  EXPECT_EQ(printerFont.lfHeight, -50);  // 12 points at 300 dpi
  // The default font must be selected again before GetTextMetrics, which would otherwise measure
  // the stock font.
  SelectObject(dc, own);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // tmHeight is the cell height, which includes internal leading, so it may exceed the 50 pixels
  // of the character height.
  EXPECT_GE(tm.tmHeight, 50);
  EXPECT_LT(tm.tmHeight, 70);
  DeleteDC(dc);
}

TEST_F(PrinterDeviceTest, APdfAppearsWhenTheJobEndsAndReplacesAnOldOne) {
  // The temporary stream closes at the end of the statement, so the old contents are on disk
  // before the job starts.
  std::ofstream(Host("OUT.PDF")) << "old";
  const HDC dc = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
  ASSERT_NE(dc, 0);
  const char name[] = " KVR - TEST";
  ASSERT_GT(Escape(dc, STARTDOC, static_cast<int>(std::strlen(name)), name, nullptr), 0);
  Line(dc, 0, "first page");
  ASSERT_GT(Escape(dc, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  Line(dc, 0, "second page");
  ASSERT_GT(Escape(dc, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  {
    std::ifstream old(Host("OUT.PDF"));
    std::string text;
    old >> text;
    EXPECT_EQ(text, "old") << "the old file is replaced only at the end";
  }
  ASSERT_GT(Escape(dc, ENDDOC, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  DeleteDC(dc);
  // The pages are indexed by page and then by line of text.
  const auto pages = kvr::testing::PdfPages(Host("OUT.PDF"));
  ASSERT_EQ(pages.size(), 2u) << "no blank page after the last NEWFRAME";
  EXPECT_EQ(pages[0][0], "first page");
  EXPECT_EQ(pages[1][0], "second page");
  // Counts the directory entries; the one expected is OUT.PDF itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no scratch file left";
}

TEST_F(PrinterDeviceTest, AJobLeftUnfinishedLeavesNothing) {
  std::ofstream(Host("OUT.PDF")) << "old";
  const HDC dc = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
  ASSERT_GT(Escape(dc, STARTDOC, 4, "JOB1", nullptr), 0);
  EXPECT_LE(Escape(dc, STARTDOC, 4, "JOB2", nullptr), 0) << "one document at a time";
  Line(dc, 0, "a page");
  // Deleting the context without ENDDOC drops the open job, so OUT.PDF keeps its old contents.
  DeleteDC(dc);
  std::ifstream old(Host("OUT.PDF"));
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  // Escapes out of order fail, and nothing is drawn outside a document.
  const HDC idle = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
  EXPECT_FALSE(TextOut(idle, 0, 0, "x", 1));
  EXPECT_LE(Escape(idle, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  EXPECT_LE(Escape(idle, ENDDOC, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  DeleteDC(idle);
}

TEST_F(PrinterDeviceTest, AFullDiskOrAFailedFlushKeepsTheOldPdf) {
  struct Case {
    const char* what;
    long failAfter;  // -1: the writes go through
    bool failFlush;
    bool scratchNames;  // a file system without unnamed files
  } cases[] = {{"disk full at once", 0, false, false},
               {"disk full half way", 3000, false, false},
               {"flush to the disk", -1, true, false},
               {"disk full half way, scratch name", 3000, false, true},
               {"flush to the disk, scratch name", -1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Host("OUT.PDF")) << "old";
    kvr::io_faults::UseScratchNames(c.scratchNames);
    const HDC dc = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
    ASSERT_NE(dc, 0);
    ASSERT_GT(Escape(dc, STARTDOC, 3, "JOB", nullptr), 0);
    // The faults are armed after STARTDOC, so the job opens normally. NEWFRAME must still succeed
    // with them in force, and the failure is reported by ENDDOC.
    kvr::io_faults::FailWritesAfter(c.failAfter);
    if (c.failFlush) kvr::io_faults::FailNextFlush();
    for (int page = 0; page < 3; ++page) {
      // The last line starts at 39 * 60 = 2340, well inside the page height of over 3000 pixels.
      for (int y = 0; y < 40; ++y) Line(dc, y * 60, "a line that takes some room in the file");
      ASSERT_GT(Escape(dc, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
    }
    EXPECT_EQ(Escape(dc, ENDDOC, 0, static_cast<LPCSTR>(nullptr), nullptr), SP_OUTOFDISK);
    // Faults and scratch names are switched off here so that the next case starts without them.
    kvr::io_faults::Reset();
    kvr::io_faults::UseScratchNames(false);
    DeleteDC(dc);
    std::ifstream old(Host("OUT.PDF"));
    std::string text;
    old >> text;
    EXPECT_EQ(text, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no scratch file left";
  }
}

struct AbortLog {
  int calls = 0;
  int stopAt = 0;  // the call that says stop; 0: never
};
// The abort procedure is a plain function with no argument for test data, so its counter has to be
// global.
AbortLog g_abortLog;

BOOL CountingAbortProc(HDC, int) {
  ++g_abortLog.calls;
  // With stopAt at 6, calls 1 to 5 return nonzero to go on, and call 6 returns 0 to stop.
  return g_abortLog.stopAt == 0 || g_abortLog.calls < g_abortLog.stopAt;
}

TEST_F(PrinterDeviceTest, TheAbortProcedureGetsATurnEveryLineAndEveryPage) {
  // Clears counts left by an earlier run, since the log outlives the test.
  g_abortLog = AbortLog{};
  const HDC dc = CreateDC("PDF", "PDF", Dos("OUT.PDF").c_str(), nullptr);
  ASSERT_EQ(Escape(dc, SETABORTPROC, 0, CountingAbortProc, nullptr), 1);
  ASSERT_GT(Escape(dc, STARTDOC, 3, "JOB", nullptr), 0);
  for (int y = 0; y < 3; ++y) Line(dc, y * 60, "line");
  EXPECT_EQ(g_abortLog.calls, 3);
  ASSERT_GT(Escape(dc, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  EXPECT_EQ(g_abortLog.calls, 4);

  // Told to stop on page 2: the page is finished, NEWFRAME says the job was
  // aborted, and ENDDOC still delivers the pages done.
  g_abortLog.stopAt = 6;
  // Four calls are already counted, so the first two lines make calls 5 and 6. The second one says
  // stop, and neither the third line nor NEWFRAME calls again.
  for (int y = 0; y < 3; ++y) Line(dc, y * 60, "page two");
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, static_cast<LPCSTR>(nullptr), nullptr), SP_APPABORT);
  EXPECT_EQ(g_abortLog.calls, 6) << "no turns once it said stop";
  EXPECT_GT(Escape(dc, ENDDOC, 0, static_cast<LPCSTR>(nullptr), nullptr), 0);
  DeleteDC(dc);
  EXPECT_EQ(kvr::testing::PdfPageCount(Host("OUT.PDF")), 2);
  // The NEWFRAME that returned SP_APPABORT is recorded too, hence two of them in the list.
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, NEWFRAME, NEWFRAME, ENDDOC}));
}

}  // namespace
