// File > Print as the user meets it: the PDF it writes (read back with
// pdftotext), what each page drew, the progress dialog, Cancel, and every
// failure of the printer's escapes.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "common/column_table.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "local_time.h"
#include "pdf_tools.h"
#include "platform/dos.h"
#include "platform/profile.h"
#include "print/print_index.h"
#include "resources/kvr.h"
#include "shell_fixture.h"
#include "store/folder.h"

namespace kvr::testing {
namespace {

using kvr::test::DrawOp;
using kvr::test::PrinterScript;

// pdftotext places words where they stand but does not keep every blank.
std::string Squash(const std::string& line) {
  // A blank is kept just when something other than a blank stands before it, so leading blanks
  // vanish and a run shrinks to one: "  ID    Name" becomes "ID Name". A run at the end of the
  // line still leaves one blank.
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  return out;
}

// 5 March 1993, 14:07:09, local time.
std::time_t FixedClock() { return kvr::testing::LocalTime(1993, 3, 5, 14, 7, 9); }

// Runs File > Print against a scripted printer that records every escape, page and submitted job.
// The job's clock is a function pointer in g_printJob, so the date and time in the header can be
// compared as fixed text. Tests call PageFor before the job, because the page height decides how
// many documents go on each page.
class PrintTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    printers_ = std::make_unique<PrinterScript>();
    notifications_ = std::make_unique<kvr::test::NotificationRecorder>();
    // Every header then reads 03/05/93 14:07:09, whatever the time of the run.
    g_printJob.now = FixedClock;
    pdf_ = Path("OUT.PDF");
  }
  void TearDown() override {
    // g_printJob is a global that outlives the test, so the fixed clock is taken out again here.
    g_printJob.now = nullptr;
    printers_.reset();
    ShellTest::TearDown();
  }

  // The line height of the printer's default font on a PDF device at 72 dpi.
  int PrinterLineHeight() {
    // This page is only for measuring and stays set on the printer afterwards, so a caller has to
    // set its own page after this call, as PageFor does.
    printers_->SetPage(600, 800, 72);
    const HDC dc = CreateDC("PDF", "PDF", (DosDir() + "PROBE.PDF").c_str(), nullptr);
    EXPECT_NE(dc, 0);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    DeleteDC(dc);
    // The external leading belongs to the sum because the printed lines are spaced by height plus
    // leading; the tests compare y positions with multiples of this value.
    return tm.tmHeight + tm.tmExternalLeading;
  }
  // A page that holds `lines` document lines.
  void PageFor(int lines) {
    lineHeight_ = PrinterLineHeight();
    // Four rows go to things other than documents. With 62 lines the page is 66 rows high: row 0
    // holds the header, row 1 the headings, row 2 stays empty, documents fill rows 3 to 64, and
    // row 65 is the margin below.
    printers_->SetPage(1400, (lines + 4) * lineHeight_, 72);
  }
  void PrintTo(const std::string& device) { SetProfile("[windows]\ndevice=" + device + "\n"); }
  // Opened by the name alone, as the caption and the header then show it.
  void StartWith(const std::string& folder, int documents, int deletedEvery = 0) {
    MakeFolder(folder, documents, deletedEvery);
    // A failed ASSERT_ returns from the function it stands in, which must therefore return void.
    // It leaves this helper only; the calling test goes on.
    ASSERT_NE(Start(folder), 0);
  }
  std::vector<std::string> PageTexts(size_t page) const {
    std::vector<std::string> out;
    // at() throws for a page that was not printed, so a wrong page number fails the test instead
    // of reading past the end.
    for (const DrawOp& op : printers_->pages().at(page)) out.push_back(op.text);
    return out;
  }
  std::vector<std::string> Boxes() const { return boxes_->texts(); }
  bool Leftovers() const {
    // rfind with position 0 can match at the start of the name only, so this asks whether the name
    // begins with the prefix of the job's scratch files. Subdirectories are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string().rfind(".kvr-print-", 0) == 0) return true;
    return false;
  }

  // Held by pointer so that a test can put a new script in its place between jobs; pages, escapes
  // and set failures then start afresh, and the page size has to be set again where it matters.
  std::unique_ptr<PrinterScript> printers_;
  std::unique_ptr<kvr::test::NotificationRecorder> notifications_;
  std::string pdf_;
  // Set by PageFor, in device units at 72 dpi; it is 0 until then.
  int lineHeight_ = 0;
};

TEST_F(PrintTest, ThreePagesWithHeaderHeadingsAndEveryDocument) {
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("MAIN.KVR", 130, 5);
  // Set after Start, so the job prints all columns whatever settings the shell started with.
  g_settingsWord = kColumnBits;
  const HCURSOR before = kvr::test::CursorShowing();
  // Filled in by the script below. The expectations inside Look run only if the dialog opens, so
  // this handle is what proves that it did.
  HWND shown = 0;
  size_t paintsBefore = 0;
  // The script has to be in place before Choose, which returns only when the whole job is over and
  // the dialog is gone.
  ui_->When("PRINT")
      .Look([&](HWND dialog) {
        shown = dialog;
        EXPECT_EQ(WindowText(dialog), "Print - MAIN.KVR");
        EXPECT_EQ(Text(dialog, IDC_PRINT_PRINTER), "PDF, PDF, " + DosDir() + "OUT.PDF");
        EXPECT_EQ(Text(dialog, IDC_PRINT_PAGE), "Page 1");
        EXPECT_FALSE(IsWindowEnabled(window_));
        EXPECT_EQ(kvr::test::CursorShowing(), LoadCursor(0, IDC_WAIT));
        // The list repaints while the job runs; its walk must not move the job's place.
        paintsBefore = paints_->PaintsOf(window_).size();
        InvalidateRect(window_, nullptr, TRUE);
      });
  Choose(IDM_PRINT);

  EXPECT_NE(shown, 0) << "the progress dialog was never shown";
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(kvr::test::CursorShowing(), before);
  EXPECT_GT(paints_->PaintsOf(window_).size(), paintsBefore) << "no paint while the job ran";
  EXPECT_TRUE(Boxes().empty());
  // The abort procedure is set before the document starts, each page ends with one NEWFRAME, and
  // ENDDOC comes last.
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, NEWFRAME, NEWFRAME, NEWFRAME, ENDDOC}));
  // Entry 1 is STARTDOC. Its document name begins with a blank, which is part of the expected
  // text.
  EXPECT_EQ(printers_->escapes()[1].data, " KVR - MAIN.KVR");

  char heading[kLineRoom];
  // Built with the same column bits as the job, so the printed heading is compared with the
  // program's own heading line and not with a copy kept here.
  BuildHeadingLine(kColumnBits, heading, sizeof heading);
  ASSERT_EQ(printers_->pages().size(), 3u);
  // 130 documents at 62 to a page: 62 + 62 = 124, which leaves 6 for the third.
  const std::vector<size_t> documentLines = {62, 62, 6};
  for (size_t page = 0; page < 3; ++page) {
    const auto& ops = printers_->pages()[page];
    ASSERT_EQ(ops.size(), documentLines[page] + 2);
    EXPECT_EQ(ops[0].text, "KVR 2.17     FOLDER - MAIN.KVR   03/05/93 14:07:09     Page " + std::to_string(page + 1));
    EXPECT_EQ(ops[1].text, heading);
    EXPECT_EQ(ops[0].weight, FW_BOLD);
    EXPECT_EQ(ops[1].weight, FW_BOLD);
    EXPECT_EQ(ops[0].y, 0);
    EXPECT_EQ(ops[1].y, lineHeight_);
    for (size_t i = 2; i < ops.size(); ++i) {
      EXPECT_EQ(ops[i].x, kPrintLeftEdge);
      // Operation 2 is the first document and stands at row 3, one row further down than its
      // index, because row 2 is left empty between headings and documents.
      EXPECT_EQ(ops[i].y, static_cast<int>(i + 1) * lineHeight_);
      // Deleted documents (every fifth) look like every other line.
      EXPECT_EQ(ops[i].weight, FW_NORMAL);
      EXPECT_FALSE(ops[i].italic);
      EXPECT_EQ(ops[i].color, RGB(0, 0, 0));
    }
  }
  // The last document, a deleted one, closes page 3.
  EXPECT_NE(printers_->pages()[2].back().text.find("DOC130"), std::string::npos);

  // The PDF reads the same.
  ASSERT_EQ(PdfPageCount(pdf_), 3);
  const auto pdf = PdfPages(pdf_);
  ASSERT_EQ(pdf.size(), 3u);
  EXPECT_EQ(Squash(pdf[2][0]), "KVR 2.17 FOLDER - MAIN.KVR 03/05/93 14:07:09 Page 3");
  EXPECT_EQ(Squash(pdf[2][1]), "ID Name Size Date To From Subject");
  int lastPageDocuments = 0;
  // Neither the header nor the heading line contains "DOC", so each line counted is a document,
  // and it counts once however often the word stands in it.
  for (const auto& line : pdf[2]) lastPageDocuments += line.find("DOC") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lastPageDocuments, 6);
  EXPECT_FALSE(Leftovers());
}

TEST_F(PrintTest, EveryWordOfEveryPageLiesInsideThePaper) {
  struct Paper {
    const char* name;
    int width;
    int height;
  };
  // At 300 dpi, all of it printable.
  const Paper papers[] = {
      {"A4", 2480, 3508}, {"A4 landscape", 3508, 2480}, {"Letter", 2550, 3300}, {"Letter landscape", 3300, 2550}};
  // Opened by a path of 100 characters, as the caption and the header then show it.
  std::string folder = DosDir();
  // Pads the name so that directory, letters and extension make 100 characters: a directory of 20
  // takes 76 letters and the 4 of ".KVR". The directory itself has to be shorter than 96
  // characters.
  folder += std::string(100 - folder.size() - 4, 'L') + ".KVR";
  ASSERT_EQ(folder.size(), 100u);
  const std::string host = kvr::dos::ToHost(folder.c_str());
  // MakeFolder gets the bare file name, the part after the last slash of the host path, while
  // Start below gets the full DOS path. That path is what the header has to find room for.
  MakeFolder(host.substr(host.rfind('/') + 1), 150);
  ASSERT_NE(Start(folder), 0);
  g_settingsWord = kColumnBits;
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  std::map<std::string, int> fontHeight;
  for (const Paper& paper : papers) {
    SCOPED_TRACE(paper.name);
    printers_ = std::make_unique<PrinterScript>();
    printers_->SetPage(paper.width, paper.height, 300);
    Choose(IDM_PRINT);
    ASSERT_TRUE(Boxes().empty());
    // The job leaves its line count in g_printJob, so the expected pages follow from the font it
    // settled on. The check for more than 0 comes before the division below.
    const int lines = g_printJob.linesPerPage;
    ASSERT_GT(lines, 0);
    // Rounds up, so a last page that is only partly filled counts: with 60 lines, (150 + 59) / 60
    // gives 3 pages.
    const size_t pageCount = (150 + lines - 1) / lines;
    ASSERT_EQ(printers_->pages().size(), pageCount);
    // Operations 0 and 1 are the header and the headings, so number 2 is the first document line.
    // The height of its rectangle stands for the size of the font.
    fontHeight[paper.name] = printers_->pages()[0].at(2).rect.bottom - printers_->pages()[0].at(2).rect.top;
    for (size_t page = 0; page < pageCount; ++page) {
      const auto& ops = printers_->pages()[page];
      // "KVR 2.17" is 8 characters and 5 blanks follow, so the folder part begins at 13.
      EXPECT_EQ(ops[0].text.find("FOLDER - " + folder), 13u);
      EXPECT_TRUE(ops[0].text.ends_with("Page " + std::to_string(page + 1))) << ops[0].text;
      for (const DrawOp& op : ops) {
        EXPECT_EQ(op.x, kPrintLeftEdge);
        EXPECT_LE(op.rect.right, paper.width) << op.text;
        EXPECT_LE(op.rect.bottom, paper.height) << op.text;
      }
    }
    // What the PDF shows: every word inside its page, the page numbers and
    // the last column's heading among them.
    const auto pdf = PdfWords(pdf_);
    ASSERT_EQ(pdf.size(), pageCount);
    for (size_t page = 0; page < pageCount; ++page) {
      // A PDF measures in points, 72 to the inch: A4 is 2480 pixels at 300 dpi, or 595.2 points.
      // The tolerance of 1 leaves room for rounding.
      EXPECT_NEAR(pdf[page].width, paper.width * 72.0 / 300, 1);
      int pageWords = 0, subjects = 0;
      for (const PdfWord& word : pdf[page].words) {
        EXPECT_GE(word.xMin, 0) << word.text;
        EXPECT_LE(word.xMax, pdf[page].width) << word.text;
        EXPECT_LE(word.yMax, pdf[page].height) << word.text;
        // The folder's name is padded with the letter L only, so it cannot add a word "Page" to
        // the one in the header.
        pageWords += word.text == "Page" ? 1 : 0;
        subjects += word.text == "Subject" ? 1 : 0;
      }
      EXPECT_EQ(pageWords, 1);
      EXPECT_EQ(subjects, 1);
    }
  }
  // The lines had to shrink to fit, less so on the wider landscape paper.
  EXPECT_LT(fontHeight["A4"], 50);  // the default font is 12 points: 50 pixels and more
  // The lines are equally long on both papers, so the one with 3508 pixels across leaves room for
  // a larger font than the one with 2480.
  EXPECT_GT(fontHeight["A4 landscape"], fontHeight["A4"]);
  EXPECT_GT(fontHeight["Letter landscape"], fontHeight["Letter"]);
}

TEST_F(PrintTest, AFinishedJobSaysWhereItWentAndOnlyThen) {
  PageFor(62);
  StartWith("MAIN.KVR", 130);
  const char* home = std::getenv("HOME");
  const std::string oldHome = home ? home : "";
  // With HOME set to the test's directory the PDF lies directly below it, so the notification
  // shortens the path to ~/OUT.PDF. HOME is put back before the first ASSERT_, which could leave
  // the test early.
  setenv("HOME", dir_.c_str(), 1);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  Choose(IDM_PRINT);
  setenv("HOME", oldHome.c_str(), 1);
  ASSERT_EQ(notifications_->notifications().size(), 1u);
  EXPECT_EQ(notifications_->notifications()[0].summary, "Index printed");
  EXPECT_EQ(notifications_->notifications()[0].body, "3 pages to ~/OUT.PDF");

  printers_->AddDestination("Office", true);
  PrintTo("Office,CUPS,Office");
  Choose(IDM_PRINT);
  // The list keeps growing over the jobs of this test, so the CUPS job's notification is the
  // second.
  ASSERT_EQ(notifications_->notifications().size(), 2u);
  EXPECT_EQ(notifications_->notifications()[1].body, "3 pages on Office, request id is Office-1");
  EXPECT_TRUE(Boxes().empty());

  // A job that failed, was cancelled, or had no page went nowhere.
  printers_->FailEscape(ENDDOC, SP_ERROR);
  Choose(IDM_PRINT);
  ui_->When("PRINT")
      .WaitUntil([](HWND dialog) { return Text(dialog, IDC_PRINT_PAGE) == "Page 2"; })
      .Click(IDD_CANCEL);
  Choose(IDM_PRINT);
  CloseFolder();
  MakeFolder("EMPTY.KVR", 0);
  ASSERT_TRUE(OpenFolder("EMPTY.KVR"));
  Choose(IDM_PRINT);
  // Still the two from the jobs that succeeded: the failed, the cancelled and the empty job added
  // none.
  EXPECT_EQ(notifications_->notifications().size(), 2u);
}

TEST_F(PrintTest, NoColumnsPrintsTheHeaderAndEmptyLines) {
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("MAIN.KVR", 3);
  g_settingsWord = 0;
  Choose(IDM_PRINT);
  ASSERT_EQ(printers_->pages().size(), 1u);
  // Five texts: the header, an empty heading line and one empty line for each of the three
  // documents. Lines without columns still take their place on the page.
  EXPECT_EQ(PageTexts(0), (std::vector<std::string>{"KVR 2.17     FOLDER - MAIN.KVR   03/05/93 14:07:09     Page 1", "",
                                                    "", "", ""}));
  EXPECT_EQ(PdfPageCount(pdf_), 1);
}

TEST_F(PrintTest, AnEmptyFolderGivesAJobWithoutPages) {
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("EMPTY.KVR", 0);
  Choose(IDM_PRINT);
  // The document is started before the first page is known to exist, so ENDDOC has to follow even
  // though no NEWFRAME was sent. No PDF may come of it.
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, ENDDOC}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(printers_->pages().empty());
  EXPECT_FALSE(Exists(pdf_));
  EXPECT_FALSE(Leftovers());
  EXPECT_TRUE(IsWindowEnabled(window_));
}

TEST_F(PrintTest, APageTooSmallEndsTheJobWithoutAPage) {
  // The page is then just the four rows that never hold documents, so not one document line fits.
  PageFor(0);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("MAIN.KVR", 4);
  Choose(IDM_PRINT);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"?Page too small to print the index."}));
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, ENDDOC}));
  EXPECT_FALSE(Exists(pdf_));
  EXPECT_TRUE(IsWindowEnabled(window_));
}

TEST_F(PrintTest, CancelWhilePageTwoPrints) {
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("MAIN.KVR", 130);
  ui_->When("PRINT")
      .WaitUntil([](HWND dialog) { return Text(dialog, IDC_PRINT_PAGE) == "Page 2"; })
      .Click(IDD_CANCEL);
  Choose(IDM_PRINT);
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(g_printJob.abortFlag, 1);
  // Cancel stops the job after the current page: page 2 is finished and page 3, with the last 6
  // documents, is never begun. The PDF keeps both pages, unlike a CUPS job, which is withdrawn
  // whole.
  EXPECT_EQ(printers_->pages().size(), 2u);
  const auto escapes = printers_->EscapeNumbers();
  EXPECT_EQ(escapes, (std::vector<int>{SETABORTPROC, STARTDOC, NEWFRAME, NEWFRAME, ENDDOC}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PdfPageCount(pdf_), 2);
  EXPECT_FALSE(Leftovers());
}

TEST_F(PrintTest, EveryFailureReportsCleansUpAndEnablesTheWindow) {
  // One escape made to fail with the given result, and what must follow: the boxes shown, the
  // escapes sent up to the end, and whether a PDF is left. The icon is compared only where a box
  // is expected.
  struct Case {
    int escape;
    int result;
    std::vector<std::string> boxes;
    UINT icon;
    std::vector<int> escapes;
    bool pdfWritten;
  };
  const std::vector<Case> cases = {
      {SETABORTPROC, 0, {"Escape SETABORTPROC failed with - 0."}, MB_ICONQUESTION, {SETABORTPROC}, false},
      {STARTDOC, SP_OUTOFDISK, {"Escape STARTDOC failed with - -4."}, MB_ICONQUESTION, {SETABORTPROC, STARTDOC}, false},
      // A failed page ends the loop quietly; the document still ends.
      {NEWFRAME, SP_ERROR, {}, 0, {SETABORTPROC, STARTDOC, NEWFRAME, ENDDOC}, true},
      {ENDDOC, SP_ERROR, {"Escape ENDDOC failed with - -1."}, MB_ICONQUESTION,
       {SETABORTPROC, STARTDOC, NEWFRAME, NEWFRAME, ENDDOC}, false},
  };
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  // 100 documents at 62 to a page make two pages, hence two NEWFRAMEs in the ENDDOC case.
  StartWith("MAIN.KVR", 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escape);
    // A PDF from an earlier case would pass for this one's: the NEWFRAME case leaves a file, and
    // the ENDDOC case after it expects none.
    unlink(pdf_.c_str());
    boxes_->Clear();
    printers_ = std::make_unique<PrinterScript>();
    // The new script knows nothing of the page set by PageFor, so the same one is set again: 62
    // document lines and 4 more rows.
    printers_->SetPage(1400, 66 * lineHeight_, 72);
    printers_->FailEscape(c.escape, c.result);
    Choose(IDM_PRINT);
    EXPECT_EQ(Boxes(), c.boxes);
    if (!c.boxes.empty()) {
      EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, c.icon);
      EXPECT_EQ(boxes_->boxes()[0].owner, window_);
      EXPECT_TRUE(boxes_->boxes()[0].caption.empty());
    }
    EXPECT_EQ(printers_->EscapeNumbers(), c.escapes);
    EXPECT_EQ(Exists(pdf_), c.pdfWritten);
    EXPECT_TRUE(IsWindowEnabled(window_));
    // The device context has been given up on every one of these paths, so the next job starts
    // without one.
    EXPECT_EQ(g_printJob.printerDc, 0);
    EXPECT_FALSE(Leftovers());
  }
}

TEST_F(PrintTest, FontsThatCannotBeMadeEndTheJobBeforeItStarts) {
  PageFor(62);
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  StartWith("MAIN.KVR", 3);
  // The job creates two fonts before STARTDOC. Failing the first and then the second covers the
  // case where one font already exists when the job gives up.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    boxes_->Clear();
    printers_ = std::make_unique<PrinterScript>();
    kvr::test::FailFontCreation(nth);
    Choose(IDM_PRINT);
    kvr::test::FailFontCreation(0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"?Can't create font."}));
    // No icon at all here, while the list window shows the same text with an exclamation mark.
    EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, 0u);
    EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC}));
    EXPECT_FALSE(Exists(pdf_));
    EXPECT_TRUE(IsWindowEnabled(window_));
  }
}

TEST_F(PrintTest, DevicesThatCannotPrint) {
  PageFor(62);
  MakeFolder("MAIN.KVR", 3);
  std::filesystem::create_directory(Path("SUB"));
  const std::vector<std::string> devices = {
      "device=",                                       // empty value
      "device=LaserPrinter",                           // no driver
      "device=LaserPrinter,CUPS",                      // no port
      "device=NoSuchQueue,CUPS,NoSuchQueue",           // a destination that does not exist
      "device=PDF,PDF," + DosDir() + "SUB",            // a directory
      "device=PDF,PDF," + DosDir() + "NODIR\\X.PDF",   // a directory that does not exist
      "device=PDF,PDF," + DosDir() + std::string(80, 'X') + ".PDF",  // longer than the value may be
  };
  ASSERT_NE(Start("MAIN.KVR"), 0);
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    boxes_->Clear();
    SetProfile("[windows]\n" + device + "\n");
    Choose(IDM_PRINT);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"?Can't Print."}));
    EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, MB_ICONQUESTION);
    // These devices are refused before any escape is sent, and before the progress dialog opens.
    EXPECT_TRUE(printers_->escapes().empty());
    EXPECT_TRUE(IsWindowEnabled(window_));
    EXPECT_TRUE(ui_->OpenedNames().empty());
  }
}

TEST_F(PrintTest, NoDeviceAndNoPrinterPrintsToTheDocumentsDirectory) {
  PageFor(62);
  std::filesystem::create_directory(Path("Documents"));
  // The profile names no device and the printer script has no destination yet, so the value falls
  // back to a PDF in this directory.
  setenv("XDG_DOCUMENTS_DIR", Path("Documents").c_str(), 1);
  StartWith("MAIN.KVR", 3);
  char value[kPrinterDeviceRoom];
  ASSERT_TRUE(ReadPrinterDevice(value, sizeof value));
  EXPECT_EQ(std::string(value), "PDF,PDF," + DosDir() + "Documents\\KVR-INDEX.PDF");
  Choose(IDM_PRINT);
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PdfPageCount(Path("Documents/KVR-INDEX.PDF")), 1);

  // The host's default destination comes first, and the profile's entry before that.
  printers_->AddDestination("Office", true);
  ASSERT_TRUE(ReadPrinterDevice(value, sizeof value));
  EXPECT_EQ(std::string(value), "Office,CUPS,Office");
  PrintTo("PDF,PDF," + DosDir() + "OUT.PDF");
  ASSERT_TRUE(ReadPrinterDevice(value, sizeof value));
  EXPECT_EQ(std::string(value), "PDF,PDF," + DosDir() + "OUT.PDF");
}

TEST_F(PrintTest, ACupsDestinationTakesTheJob) {
  PageFor(62);
  printers_->AddDestination("Office", true);
  StartWith("MAIN.KVR", 3);
  ui_->When("PRINT").Look(
      [](HWND dialog) { EXPECT_EQ(Text(dialog, IDC_PRINT_PRINTER), "Office, CUPS, Office"); });
  Choose(IDM_PRINT);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, NEWFRAME, ENDDOC}));
  EXPECT_EQ(printers_->pages().size(), 1u);
  ASSERT_EQ(printers_->submitted().size(), 1u);
  EXPECT_EQ(printers_->submitted()[0].destination, "Office");
  // The same title as STARTDOC was given, with its leading blank.
  EXPECT_EQ(printers_->submitted()[0].title, " KVR - MAIN.KVR");
  EXPECT_EQ(printers_->submitted()[0].pages, 1);
}

TEST_F(PrintTest, ACupsJobWithoutPagesOrCancelledSendsNothingAndSaysNothing) {
  PageFor(62);
  // A CUPS job's scratch file goes to the temporary directory: this one.
  const char* tmp = std::getenv("TMPDIR");
  const std::string oldTmp = tmp ? tmp : "";
  // Leftovers looks in dir_ alone, so the scratch file has to be made there for that check to mean
  // anything.
  setenv("TMPDIR", dir_.c_str(), 1);
  printers_->AddDestination("Office", true);
  MakeFolder("MAIN.KVR", 130);
  StartWith("EMPTY.KVR", 0);
  Choose(IDM_PRINT);
  EXPECT_EQ(printers_->EscapeNumbers(), (std::vector<int>{SETABORTPROC, STARTDOC, ENDDOC}));

  // Cancelled on page 2: the page is finished, the job withdrawn whole.
  CloseFolder();
  ASSERT_TRUE(OpenFolder("MAIN.KVR"));
  ui_->When("PRINT")
      .WaitUntil([](HWND dialog) { return Text(dialog, IDC_PRINT_PAGE) == "Page 2"; })
      .Click(IDD_CANCEL);
  Choose(IDM_PRINT);
  // The script is the same for both jobs, but the first printed no page, so these two belong to
  // the cancelled one.
  EXPECT_EQ(printers_->pages().size(), 2u);
  EXPECT_EQ(printers_->escapes().back().escape, ENDDOC);
  // Cancelling is no failure: ENDDOC itself succeeds, and the empty list of submitted jobs is what
  // shows that nothing was sent.
  EXPECT_GT(printers_->escapes().back().result, 0);
  EXPECT_TRUE(printers_->submitted().empty());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_FALSE(Leftovers());
  if (oldTmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", oldTmp.c_str(), 1);
}

TEST(PrinterDeviceValue, PartsOfTheValue) {
  struct Case {
    const char* value;
    bool ok;
    const char* device;
    const char* driver;
    const char* port;
  };
  // The device ends at the first comma and may contain blanks. The driver ends at a comma or a
  // blank, and further commas and blanks before the port are skipped: "EPSON9  , ,LPT2:" gives
  // EPSON9 and LPT2:. The port keeps blanks inside it but loses those at its end. A value lacking
  // one of the three is refused.
  const Case cases[] = {
      {"LaserPrinter,DRV,LPT1:", true, "LaserPrinter", "DRV", "LPT1:"},
      {"HP LaserJet III,HPPCL,LPT1:", true, "HP LaserJet III", "HPPCL", "LPT1:"},
      {"Epson,EPSON9  , ,LPT2:", true, "Epson", "EPSON9", "LPT2:"},
      {"PDF,PDF C:\\HOME\\ANN\\INDEX.PDF", true, "PDF", "PDF", "C:\\HOME\\ANN\\INDEX.PDF"},
      {"PDF,PDF,C:\\My Papers\\INDEX.PDF", true, "PDF", "PDF", "C:\\My Papers\\INDEX.PDF"},
      {"Office,CUPS,Office  ", true, "Office", "CUPS", "Office"},
      {"", false, "", "", ""},
      {"LaserPrinter", false, "", "", ""},
      {",DRV,LPT1:", false, "", "", ""},
      {"LaserPrinter,DRV", false, "", "", ""},
      {"LaserPrinter,,, ", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PrinterDeviceValue parts;
    ASSERT_EQ(ParsePrinterDevice(c.value, &parts), c.ok);
    // After a refusal the parts are not looked at; only the return value counts.
    if (!c.ok) continue;
    EXPECT_EQ(parts.device, c.device);
    EXPECT_EQ(parts.driver, c.driver);
    EXPECT_EQ(parts.port, c.port);
  }
}

}  // namespace
}  // namespace kvr::testing
