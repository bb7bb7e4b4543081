// kvr print as a script runs it: where the index goes, what the PDF holds,
// and the exit status and message of every way it can fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "running_job.h"
#include "small_tmpfs.h"
#include "tests/print/pdf_tools.h"

namespace {

using kvr::testing::PdfPageCount;
using kvr::testing::PdfPages;
using kvr::testing::PdfWords;
using kvr::testing::RunTool;
using kvr::testing::StartTool;

using Outcome = kvr::testing::ToolOutcome;

class PrintCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-print-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("KVR_PROFILE", P("win.ini").c_str(), 1);
    // No printer of the machine's may take a test's job.
    setenv("CUPS_SERVER", P("no-cups.sock").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir_.c_str(), 1);
    // Nor may the machine's or the user's choice of a default (lpoptions).
    setenv("CUPS_SERVERROOT", P("no-cups-root").c_str(), 1);
    const char* home = std::getenv("HOME");
    testHome_ = home ? home : "";
    setenv("HOME", dir_.c_str(), 1);
    ASSERT_EQ(Kvr({"new", "L.KVR"}).status, 0);
    for (int i = 1; i <= 3; ++i) {
      std::ofstream(P("m" + std::to_string(i) + ".txt")) << "body\n";
      ASSERT_EQ(Kvr({"add", "L.KVR", "m" + std::to_string(i) + ".txt", "--to", "Ann"}).status, 0);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("KVR_PROFILE");
    unsetenv("CUPS_SERVER");
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("CUPS_SERVERROOT");
    setenv("HOME", testHome_.c_str(), 1);
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string& path) { return kvr::testing::FileText(path); }
  Outcome Kvr(std::vector<std::string> args) {
    args.insert(args.begin(), KVR_BINARY);
    return kvr::testing::RunToolIn(args, dir_);
  }

  std::string dir_;
  std::string testHome_;
};

TEST_F(PrintCommand, WritesThePdfAndSaysWhere) {
  const Outcome r = Kvr({"print", "L.KVR", "--pdf", "index.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The argument was relative, but the message is expected to give the full path.
  EXPECT_EQ(r.out, "Printed 1 page to " + P("index.pdf") + "\n");
  EXPECT_EQ(r.err, "");
  const auto pages = PdfPages(P("index.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the first line begins
  // with the text.
  EXPECT_EQ(pages[0][0].rfind("KVR 2.17", 0), 0u) << pages[0][0];
  EXPECT_NE(pages[0][0].find("FOLDER - L.KVR"), std::string::npos) << pages[0][0];
  EXPECT_NE(pages[0][0].find("Page 1"), std::string::npos) << pages[0][0];
  // Every document was added with --to Ann, so the lines holding that name count the documents
  // listed.
  int documents = 0;
  for (const auto& line : pages[0]) documents += line.find("Ann") != std::string::npos ? 1 : 0;
  EXPECT_EQ(documents, 3);
}

TEST_F(PrintCommand, TheDefaultDeviceIsTheProfilesElseThePdfInDocuments) {
  // There is no win.ini yet, so this run shows the fallback; the second run below has a profile
  // and must follow it.
  Outcome r = Kvr({"print", "L.KVR"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Printed 1 page to " + P("KVR-INDEX.PDF") + "\n");
  EXPECT_EQ(PdfPages(P("KVR-INDEX.PDF")).size(), 1u);

  // The directory has to exist first: a PDF path in a missing directory is an error, as the
  // "nodir/x.pdf" case of the failure test shows.
  std::filesystem::create_directory(P("out"));
  // The stream is a temporary, closed at the end of the statement, so the profile is complete on
  // disk before kvr starts. The third field of the device line is the output path.
  std::ofstream(P("win.ini")) << "[windows]\ndevice=PDF,PDF," << P("out/FROM-PROFILE.PDF") << "\n";
  r = Kvr({"print", "L.KVR"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Printed 1 page to " + P("out/FROM-PROFILE.PDF") + "\n");
  EXPECT_EQ(PdfPages(P("out/FROM-PROFILE.PDF")).size(), 1u);
}

// Falling back to the PDF file is right only when nobody chose a printer. Here each source of a
// choice is tried alone, and an unreachable scheduler must give an error instead of a quiet
// KVR-INDEX.PDF.
TEST_F(PrintCommand, ADefaultTheUserChoseThatCannotBeReachedFailsAndWritesNoFile) {
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    SCOPED_TRACE(variable);
    setenv(variable, "Office", 1);
    const Outcome r = Kvr({"print", "L.KVR"});
    // Cleared before the checks, so that the next round has only its own variable in force.
    unsetenv(variable);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "?Can't Print.\ncannot connect to the CUPS scheduler at " + P("no-cups.sock") + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(P("KVR-INDEX.PDF")));
  }
  // The default of the user's lpoptions, then of the machine's.
  for (const std::string& file : {P(".cups/lpoptions"), P("no-cups-root/lpoptions")}) {
    SCOPED_TRACE(file);
    // The two files are found through HOME and CUPS_SERVERROOT, which SetUp pointed into dir_;
    // neither parent directory exists yet.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // Office/draft is an instance of the queue Office: the Dest line gives its options and the
    // Default line makes it the default.
    std::ofstream(file) << "Dest Office/draft PageSize=Letter\nDefault Office/draft\n";
    const Outcome r = Kvr({"print", "L.KVR"});
    // Removed at once, so the second file is tested without the first, and the PRINTER=lp run
    // below finds no default in either.
    std::filesystem::remove(file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "?Can't Print.\ncannot connect to the CUPS scheduler at " + P("no-cups.sock") + "\n");
    EXPECT_FALSE(std::filesystem::exists(P("KVR-INDEX.PDF")));
  }
  // PRINTER=lp is the placeholder CUPS passes over: no choice, so the file.
  setenv("PRINTER", "lp", 1);
  const Outcome r = Kvr({"print", "L.KVR"});
  unsetenv("PRINTER");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(P("KVR-INDEX.PDF")));
}

// Nothing to print counts as success, with status 0, but the message must say so and no empty PDF
// may appear.
TEST_F(PrintCommand, AnEmptyFolderPrintsNothing) {
  ASSERT_EQ(Kvr({"new", "EMPTY.KVR"}).status, 0);
  const Outcome r = Kvr({"print", "EMPTY.KVR", "--pdf", "empty.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No page to print: nothing written to " + P("empty.pdf") + "\n");
  EXPECT_FALSE(std::filesystem::exists(P("empty.pdf")));
}

TEST_F(PrintCommand, FailuresSayWhatWasWrongAndLeaveNoFile) {
  std::filesystem::create_directory(P("sub"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // Rows that leave this out expect 1, the status of a well-formed command that could not be
    // carried out.
    int status = 1;  // 2: the command line is wrong
  };
  const std::vector<Case> cases = {
      {{"print"}, "?kvr print takes one folder (kvr print --help)\n", 2},
      {{"print", "MISSING.KVR", "--pdf", "x.pdf"}, "?Open failed for file MISSING.KVR\n"},
      {{"print", "L.KVR", "--pdf", "x.pdf", "--printer", "Office"}, "?kvr print takes --pdf or --printer, not both\n", 2},
      // Then CUPS's side of it.
      {{"print", "L.KVR", "--printer", "Nowhere"},
       "?Can't Print.\ncannot connect to the CUPS scheduler at " + P("no-cups.sock") + "\n"},
      {{"print", "L.KVR", "--printer", "two words"}, "?No such printer - two words\n"},
      {{"print", "L.KVR", "--pdf", "x.pdf", "--paper", "B5"}, "?kvr print --paper takes A4, Letter or Legal, not B5\n", 2},
      {{"print", "L.KVR", "--printer", "Office", "--landscape"},
       "?kvr print --paper and --landscape are for a PDF file, not Office\n"},
      {{"print", "L.KVR", "--pdf", "sub"}, "?Can't Print.\n"},
      {{"print", "L.KVR", "--pdf", "nodir/x.pdf"}, "?Can't Print.\n"},
  };
  for (const Case& c : cases) {
    // Labels a failure with the folder and the last argument, for example "L.KVR sub". The row
    // with only "print" has no args[1], so the size is tested first.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + (c.args.size() > 2 ? c.args.back() : "") : "print");
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(P("x.pdf")));
  }
  // Only what was there before: the folder, its sources, the profile, sub.
  int entries = 0;
  // The five are L.KVR, m1.txt, m2.txt, m3.txt and sub. The count also catches stray files that
  // the x.pdf check does not look for, such as a scratch file or a default index. The profile is
  // left out, so the number holds with or without it.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.path().filename() != "win.ini" ? 1 : 0;
  EXPECT_EQ(entries, 5);
}

TEST_F(PrintCommand, AFolderIsNeverAPrintTarget) {
  ASSERT_EQ(Kvr({"new", "OTHER.KVR"}).status, 0);
  // Three ways a folder can hide behind a PDF name: a second hard link to L.KVR, a symbolic link
  // to it, and a separate file with the bytes of another folder. A check of the name or extension
  // alone would pass all three.
  ASSERT_EQ(link(P("L.KVR").c_str(), P("HARD.PDF").c_str()), 0);
  ASSERT_EQ(symlink(P("L.KVR").c_str(), P("LINK.PDF").c_str()), 0);
  std::filesystem::copy_file(P("OTHER.KVR"), P("COPY.PDF"));
  // The bytes before any attempt; after every case the files must still match them exactly.
  // HARD.PDF and LINK.PDF lead to the same bytes as L.KVR, so comparing L.KVR covers them.
  const std::string folder = Slurp(P("L.KVR"));
  const std::string other = Slurp(P("OTHER.KVR"));
  struct Case {
    std::vector<std::string> args;
    // Empty for the rows that name their target with --pdf; otherwise the device put into the
    // profile, which shows that the refusal also covers a default target.
    std::string profileDevice;
  };
  const std::vector<Case> cases = {
      {{"print", "L.KVR", "--pdf", "L.KVR"}, ""},
      {{"print", "L.KVR", "--pdf", "HARD.PDF"}, ""},  // the open folder under another name
      {{"print", "L.KVR", "--pdf", "LINK.PDF"}, ""},
      {{"print", "L.KVR", "--pdf", "OTHER.KVR"}, ""},  // any folder, by its header
      {{"print", "L.KVR", "--pdf", "COPY.PDF"}, ""},
      {{"print", "L.KVR"}, "PDF,PDF," + P("L.KVR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.profileDevice);
    // Opening the stream truncates win.ini, so no row sees the device of the row before; an empty
    // profileDevice leaves an empty profile.
    std::ofstream(P("win.ini")) << (c.profileDevice.empty() ? "" : "[windows]\ndevice=" + c.profileDevice + "\n");
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, 1);
    // Only the start is compared, because the name that follows differs from row to row.
    EXPECT_EQ(r.err.rfind("?Cannot print over a folder - ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Slurp(P("L.KVR")), folder);
    EXPECT_EQ(Slurp(P("OTHER.KVR")), other);
    EXPECT_EQ(Slurp(P("COPY.PDF")), other);
  }
  EXPECT_EQ(Kvr({"check", "L.KVR"}).status, 0);
}

// A job that meets a full disk reports it, and the old PDF stays whole.
TEST_F(PrintCommand, AFullDiskKeepsTheOldPdf) {
  // Only the PDF goes to this small file system. BIG.KVR is made in dir_ outside it, so it is the
  // print job and not the folder that runs out of room.
  const kvr::testing::SmallTmpfs full(P("full"), "128k");
  if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  // The three-document index fits and becomes the old file; the 3000-document one written to the
  // same name does not.
  Outcome r = Kvr({"print", "L.KVR", "--pdf", "full/idx.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string old = Slurp(P("full/idx.pdf"));
  ASSERT_EQ(RunTool({MAKE_FOLDER_BINARY, P("BIG.KVR"), "3000"}, P(".made")), 0);
  unlink(P(".made").c_str());
  r = Kvr({"print", "BIG.KVR", "--pdf", "full/idx.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Escape ENDDOC failed with - -4.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Slurp(P("full/idx.pdf")), old);
  EXPECT_EQ(PdfPages(P("full/idx.pdf")).size(), 1u);
  // The braces make a default directory_iterator, which is the end iterator, so this counts the
  // entries; the one allowed is idx.pdf.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(P("full")), {}), 1) << "no scratch file left";
}

// SIGKILL is in the list because a process cannot catch it: the directory must stay clean even
// when no cleanup code of kvr gets to run.
TEST_F(PrintCommand, ASignalDuringTheJobLeavesTheOldFileAndNoScratch) {
  ASSERT_EQ(RunTool({MAKE_FOLDER_BINARY, P("BIG.KVR"), "20000"}, P(".made")), 0);
  unlink(P(".made").c_str());
  std::ofstream(P("index.pdf")) << "old";
  // directory_iterator gives no fixed order, so the names are sorted to let two listings be
  // compared with ==.
  const auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = names();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    // Full paths are used because, unlike Kvr, this call passes no directory to run in. StartTool
    // returns while the job is running, which is what lets the test signal it.
    const pid_t pid = kvr::testing::StartTool({KVR_BINARY, "print", P("BIG.KVR"), "--pdf", P("index.pdf")});
    ASSERT_GT(pid, 0);
    // The job is in hand once the process holds a file in the directory
    // other than the folder.
    bool seen = false;
    // Looks up to 4000 times with a millisecond between, so at least four seconds pass before
    // giving up. Signalling without this wait could hit kvr before it had opened its output, and
    // the test would prove nothing.
    for (int i = 0; i < 4000 && !seen; ++i) {
      seen = kvr::testing::HoldsFileUnder(pid, dir_, P("BIG.KVR"));
      if (!seen) usleep(1000);
    }
    // Sent and waited for before seen is asserted, so a failed wait leaves no child behind. A job
    // that had already ended stays a zombie until waitpid, so its pid cannot have passed to
    // another process.
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "the job never started";
    // The process must die of the signal itself; an ordinary exit, even with a failure status,
    // does not pass. That is how a calling shell can tell the job was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Slurp(P("index.pdf")), "old");
    EXPECT_EQ(names(), before) << "no scratch file left";
  }
}

TEST_F(PrintCommand, EveryColumnOfEveryLineIsOnThePaperAskedFor) {
  ASSERT_EQ(RunTool({MAKE_FOLDER_BINARY, P("BIG.KVR"), "150"}, P(".made")), 0);
  unlink(P(".made").c_str());
  struct Case {
    std::vector<std::string> options;
    // The page size expected after any rotation, so the landscape rows hold the two numbers
    // swapped.
    double width, height;  // points
  };
  const std::vector<Case> cases = {
      {{"--paper", "A4"}, 595, 842},
      {{"--paper", "a4", "--landscape"}, 842, 595},
      {{"--paper", "Letter"}, 612, 792},
      {{"--paper", "Letter", "--landscape"}, 792, 612},
      {{"--paper", "Legal"}, 612, 1008},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", "BIG.KVR", "--pdf", "out.pdf"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const Outcome r = Kvr(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pages = PdfWords(P("out.pdf"));
    ASSERT_FALSE(pages.empty());
    int lastSubjects = 0;
    for (const auto& page : pages) {
      // A tolerance of one point is needed because A4 is not a whole number of points: about
      // 595.28 by 841.89.
      EXPECT_NEAR(page.width, c.width, 1);
      EXPECT_NEAR(page.height, c.height, 1);
      int pageWords = 0;
      for (const auto& word : page.words) {
        // Every word's box must lie wholly on the page. Words missing altogether would pass this,
        // which is why the last column is also counted.
        EXPECT_GE(word.xMin, 0) << word.text;
        EXPECT_GE(word.yMin, 0) << word.text;
        EXPECT_LE(word.xMax, page.width) << word.text;
        EXPECT_LE(word.yMax, page.height) << word.text;
        pageWords += word.text == "Page" ? 1 : 0;
        // The last words of the last column: "plan revision C", "site visit notes".
        lastSubjects += word.text == "revision" || word.text == "notes" ? 1 : 0;
      }
      // One page heading on every page, the last one included.
      EXPECT_EQ(pageWords, 1);
    }
    // The folder maker gives document n the topic (n / 7) % 8: 5 and 7 are these.
    int expected = 0;
    // Topic 5 falls on ids 35-41, 91-97 and 147-150, and topic 7 on 49-55 and 105-111. For
    // example, 147 / 7 is 21, and 21 % 8 is 5. That makes 7 + 7 + 4 + 7 + 7 = 32 subjects to find
    // over all pages.
    for (int id = 1; id <= 150; ++id) expected += (id / 7) % 8 == 5 || (id / 7) % 8 == 7 ? 1 : 0;
    EXPECT_EQ(lastSubjects, expected) << "the Subject column is cut";
  }
}

TEST_F(PrintCommand, HelpShowsTheOptions) {
  const Outcome r = Kvr({"print", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: kvr print FOLDER [--pdf FILE | --printer NAME]"), std::string::npos);
  const Outcome all = Kvr({"--help"});
  EXPECT_NE(all.out.find("print FOLDER"), std::string::npos);
}

// A CUPS scheduler of the test's own: its configuration, spool, logs and a
// socket in the test's directory, and a cups-pdf whose configuration (read
// from a fixed place) is bound over in a mount namespace of cupsd's alone,
// so that its PDFs land here too. Needs root, as cupsd and cups-pdf do.
class RealCups : public PrintCommand {
 protected:
  // Whatever the machine lacks skips the test, while a step that fails once the scheduler answers
  // is a failure. The base SetUp comes first because everything here is built inside dir_.
  void SetUp() override {
    PrintCommand::SetUp();
    if (getuid() != 0) GTEST_SKIP() << "cupsd and its cups-pdf backend run as root only";
    for (const char* needed : {"/usr/sbin/cupsd", "/usr/lib/cups/backend/cups-pdf", "/etc/cups/cups-pdf.conf",
                               "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", "/usr/bin/unshare"})
      if (access(needed, F_OK) != 0) GTEST_SKIP() << needed << " is missing (cups, printer-driver-cups-pdf)";
    // Set only once the checks above have passed. TearDown takes a non-empty root_ as the sign
    // that HOME was changed a second time.
    root_ = P("cups");
    // create_directory makes one level at a time, so the order matters: the root itself first, and
    // /home before /home/.cups.
    for (const char* sub : {"", "/etc", "/spool", "/cache", "/state", "/tmp", "/log", "/out", "/pdf-spool", "/client",
                            "/home", "/home/.cups"})
      std::filesystem::create_directory(root_ + sub);
    // The scheduler's filters run as lp: they pass through here and use the temporary directory.
    for (const std::string& dir : {std::filesystem::path(dir_).parent_path().string(), dir_, root_})
      chmod(dir.c_str(), 0711);
    // Anyone may create files here, and the sticky bit keeps users from removing each other's.
    // chmod is used because the umask does not affect it.
    chmod((root_ + "/tmp").c_str(), 01777);
    socket_ = root_ + "/cups.sock";
    // Listening on the socket alone opens no network port. The policy asks for no authentication,
    // so the lpadmin and cupsreject calls below run without a password prompt.
    std::ofstream(root_ + "/etc/cupsd.conf") << "Listen " << socket_
                                             << "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                                "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                                "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                                "    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream(root_ + "/etc/cups-files.conf")
        << "ServerRoot " << root_ << "/etc\nRequestRoot " << root_ << "/spool\nCacheDir " << root_
        << "/cache\nStateDir " << root_ << "/state\nTempDir " << root_ << "/tmp\nAccessLog " << root_
        << "/log/access_log\nErrorLog " << root_ << "/log/error_log\nPageLog " << root_ << "/log/page_log\n";
    // Both the ordinary and the anonymous output directory are root_/out, so Output has one place
    // to search whoever the job is taken to belong to.
    std::ofstream(root_ + "/cups-pdf.conf") << "Out " << root_ << "/out\nAnonDirName " << root_ << "/out\nSpool "
                                            << root_ << "/pdf-spool\nLog " << root_ << "/log\nGrp root\n";
    // kvr and the CUPS tools talk to this scheduler only, with the user's
    // files (lpoptions) here.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    setenv("CUPS_SERVERROOT", (root_ + "/client").c_str(), 1);
    // At this point HOME is dir_, set by the base class. It is undone in two steps: TearDown here
    // puts dir_ back, then the base TearDown restores the user's own.
    const char* home = std::getenv("HOME");
    oldHome_ = home ? home : "";
    setenv("HOME", (root_ + "/home").c_str(), 1);

    // The arguments after the script fill $0 to $3, the extra "sh" being $0. exec makes cupsd take
    // over the shell's process, so cupsd_ is the pid of the scheduler itself and a signal to it
    // arrives. -f keeps it in the foreground, so it stays our child.
    const std::string script =
        "mount --bind \"$1\" /etc/cups/cups-pdf.conf && exec cupsd -f -c \"$2\" -s \"$3\"";
    cupsd_ = StartTool({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                        root_ + "/cups-pdf.conf", root_ + "/etc/cupsd.conf", root_ + "/etc/cups-files.conf"},
                       root_ + "/log/cupsd.out");
    if (cupsd_ == 0) GTEST_SKIP() << "unshare would not start";
    bool up = false;
    // Up to 100 tries with 50 ms between them: about five seconds, plus the time lpstat takes.
    for (int i = 0; i < 100 && !up; ++i) {
      int status = 0;
      // WNOHANG only looks. If the scheduler has already ended, this call has reaped it and the
      // pid may be reused, so cupsd_ is cleared to keep StopCupsd from signalling it.
      if (waitpid(cupsd_, &status, WNOHANG) == cupsd_) {
        cupsd_ = 0;
        break;
      }
      // The negative answer, "scheduler is not running", does not contain this text, so a plain
      // search is enough.
      up = Tool({"lpstat", "-r"}).find("scheduler is running") != std::string::npos;
      if (!up) usleep(50000);
    }
    if (!up) GTEST_SKIP() << "cupsd did not start here: " << Slurp(root_ + "/log/cupsd.out")
                          << Slurp(root_ + "/log/error_log");
    const std::string ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    // -E after -p enables the queue and makes it accept jobs. The queues share one backend and PPD
    // and differ in their defaults, so a difference in the output comes from the queue's options.
    ASSERT_EQ(Run({"lpadmin", "-p", "KVRPDF", "-E", "-v", "cups-pdf:/", "-P", ppd, "-o", "PageSize=A4"}), 0);
    ASSERT_EQ(Run({"lpadmin", "-p", "KVRLETTER", "-E", "-v", "cups-pdf:/", "-P", ppd, "-o", "PageSize=Letter"}), 0);
    ASSERT_EQ(Run({"lpadmin", "-p", "KVRSHUT", "-E", "-v", "cups-pdf:/", "-P", ppd}), 0);
    // A queue that prints landscape unless told otherwise.
    ASSERT_EQ(Run({"lpadmin", "-p", "KVRWIDE", "-E", "-v", "cups-pdf:/", "-P", ppd, "-o", "PageSize=A4", "-o",
                   "orientation-requested-default=4"}),
              0);
    // Has to follow the lpadmin call, whose -E opened the queue. KVRSHUT then exists but refuses
    // jobs, a different failure from a name CUPS does not know.
    ASSERT_EQ(Run({"cupsreject", "-r", "closed for the test", "KVRSHUT"}), 0);
    // An instance, as lpoptions makes one: Letter paper on the A4 queue.
    ASSERT_EQ(Run({"lpoptions", "-p", "KVRPDF/draft", "-o", "PageSize=Letter"}), 0);
    // 150 documents need more than one page, so the tests can compare page breaks and not just a
    // single sheet.
    ASSERT_EQ(RunTool({MAKE_FOLDER_BINARY, P("BIG.KVR"), "150"}, P(".made")), 0);
    unlink(P(".made").c_str());
  }
  // The scheduler is stopped first, because its spool, logs and socket are in the directory the
  // base TearDown deletes.
  void TearDown() override {
    StopCupsd();
    if (!root_.empty()) {
      setenv("HOME", oldHome_.c_str(), 1);
      unsetenv("CUPS_SERVERROOT");
    }
    PrintCommand::TearDown();
  }
  // May be called twice: the refusals test stops the scheduler itself and TearDown calls this
  // again, which then finds 0 and returns. Waiting for the exit means the scheduler is really gone
  // when this returns.
  void StopCupsd() {
    if (cupsd_ <= 0) return;
    kill(cupsd_, SIGTERM);
    waitpid(cupsd_, nullptr, 0);
    cupsd_ = 0;
  }
  int Run(const std::vector<std::string>& args) { return RunTool(args, P(".tool"), P(".tool-err")); }
  // The status is ignored, since callers look for a phrase in the output and ask again if it is
  // missing. Run and Tool share the same capture files, so the text must be read before the next
  // call.
  std::string Tool(const std::vector<std::string>& args) {
    RunTool(args, P(".tool"), P(".tool-err"));
    return Slurp(P(".tool"));
  }
  // The request id kvr printed, 0 when none.
  static int RequestId(const Outcome& r, const std::string& queue) {
    // From "request id is KVRPDF-7" and the queue KVRPDF, atoi starts at the 7 and stops at the
    // line end. CUPS numbers jobs from 1, so 0 is free to mean none.
    const std::string said = "request id is " + queue + "-";
    const size_t at = r.out.find(said);
    return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + said.size());
  }
  // The PDF cups-pdf made of the job, once the job is complete; "" when it never was.
  std::string Output(int job) {
    // The underscore keeps job 7 apart from job 17: "job_17.pdf" does not end with "job_7.pdf".
    const std::string suffix = "job_" + std::to_string(job) + ".pdf";
    for (int i = 0; i < 300; ++i) {
      // The dash and the space around the number do the same for lpstat's list, where "-7 "
      // matches neither KVRPDF-17 nor KVRPDF-70. If the job is listed but its PDF is not there
      // yet, the loop keeps waiting, for about 15 seconds of pauses in all.
      if (Tool({"lpstat", "-W", "completed", "-o"}).find("-" + std::to_string(job) + " ") != std::string::npos) {
        for (const auto& e : std::filesystem::directory_iterator(root_ + "/out"))
          if (e.path().filename().string().ends_with(suffix)) return e.path().string();
      }
      usleep(50000);
    }
    // This records a failure without ending the test; callers assert that the returned path is not
    // empty and stop there.
    ADD_FAILURE() << "job " << job << " never completed: " << Slurp(root_ + "/log/error_log");
    return "";
  }
  // The number of lines with text on each page (cups-pdf's fonts do not read
  // back as text, but their lines do).
  static std::vector<int> LinesPerPage(const std::string& pdf) {
    std::vector<int> out;
    for (const auto& page : PdfPages(pdf)) {
      int lines = 0;
      // Lines of nothing but spaces are not counted, so differences in blank lines do not matter.
      for (const auto& line : page) lines += line.find_first_not_of(' ') != std::string::npos ? 1 : 0;
      out.push_back(lines);
    }
    return out;
  }
  // The ASSERT here leaves only this helper, not the test that called it.
  static void ExpectInsideItsPages(const std::string& pdf, double width, double height) {
    const auto pages = PdfWords(pdf);
    ASSERT_FALSE(pages.empty());
    for (const auto& page : pages) {
      EXPECT_NEAR(page.width, width, 1);
      EXPECT_NEAR(page.height, height, 1);
      for (const auto& word : page.words) {
        EXPECT_GE(word.xMin, 0);
        EXPECT_GE(word.yMin, 0);
        EXPECT_LE(word.xMax, page.width);
        EXPECT_LE(word.yMax, page.height);
      }
    }
  }

  std::string root_;
  std::string socket_;
  std::string oldHome_;
  // 0 means there is no scheduler to stop: it was never started, it ended by itself, or StopCupsd
  // has already waited for it.
  pid_t cupsd_ = 0;
};

// Each job is printed twice, to a PDF on the paper the queue should use and to the queue itself.
// Equal line counts page by page show that kvr laid the job out for the queue's paper, without
// reading the text back.
TEST_F(RealCups, JobsReachTheQueueOnItsOwnPaper) {
  struct Case {
    std::string printer;
    std::string queue;  // as CUPS names it in the request id
    std::string paper;  // of the same job to a PDF
    double width, height;
  };
  const std::vector<Case> cases = {
      {"KVRPDF", "KVRPDF", "A4", 595, 842},
      {"KVRLETTER", "KVRLETTER", "Letter", 612, 792},
      // Found as CUPS finds names, without regard to case; an instance with its options.
      {"kvrpdf", "KVRPDF", "A4", 595, 842},
      {"kvrpdf/DRAFT", "KVRPDF", "Letter", 612, 792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    const Outcome pdf = Kvr({"print", "BIG.KVR", "--pdf", "ref.pdf", "--paper", c.paper});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    const std::vector<int> expected = LinesPerPage(P("ref.pdf"));
    // With a single page the message would say "page", and no page break would be compared.
    ASSERT_GT(expected.size(), 1u);

    const Outcome r = Kvr({"print", "BIG.KVR", "--printer", c.printer});
    ASSERT_EQ(r.status, 0) << r.err;
    // The number cannot be known beforehand, so it is read from the output and put back into the
    // expected text, which still checks every other character. The first line repeats the printer
    // as typed and the second uses CUPS's name: "kvrpdf/DRAFT" gives "KVRPDF-".
    const int job = RequestId(r, c.queue);
    EXPECT_EQ(r.out, "Printed " + std::to_string(expected.size()) + " pages on " + c.printer + "\nrequest id is " +
                         c.queue + "-" + std::to_string(job) + "\n");
    EXPECT_EQ(r.err, "");
    ASSERT_GT(job, 0) << r.out;
    const std::string printed = Output(job);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(LinesPerPage(printed), expected);
    ExpectInsideItsPages(printed, c.width, c.height);
  }
}

TEST_F(RealCups, AQueueThatPrintsLandscapeGetsTheJobLaidOutSo) {
  const Outcome pdf = Kvr({"print", "BIG.KVR", "--pdf", "ref.pdf", "--paper", "A4", "--landscape"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  // Only page counts are compared here, because the sheets that come back are turned and their
  // sizes differ from the reference.
  const int pages = PdfPageCount(P("ref.pdf"));
  ASSERT_GT(pages, 1);
  const Outcome r = Kvr({"print", "BIG.KVR", "--printer", "KVRWIDE"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The request id line follows with a number that varies, so only the first line is checked.
  EXPECT_EQ(r.out.rfind("Printed " + std::to_string(pages) + " pages on KVRWIDE\n", 0), 0u) << r.out;
  // CUPS turns the landscape pages onto its portrait paper.
  const std::string printed = Output(RequestId(r, "KVRWIDE"));
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(PdfPageCount(printed), pages);
}

TEST_F(RealCups, RefusalsSayCupsReason) {
  struct Case {
    std::string printer;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"KVRSHUT", "Escape ENDDOC failed with - -1.\nDestination \"KVRSHUT\" is not accepting jobs.\n"},
      {"NOSUCH", "?Can't Print.\nThe printer or class does not exist.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    const Outcome r = Kvr({"print", "L.KVR", "--printer", c.printer});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // A default the user chose, with the scheduler gone: a failure, no file.
  StopCupsd();
  setenv("LPDEST", "KVRPDF", 1);
  const Outcome r = Kvr({"print", "L.KVR"});
  unsetenv("LPDEST");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "?Can't Print.\ncannot connect to the CUPS scheduler at " + socket_ + "\n");
  EXPECT_FALSE(std::filesystem::exists(P("KVR-INDEX.PDF")));
  // Covers the whole test: neither the refused jobs nor the last run may have produced a PDF
  // through the backend.
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/out"));
}

}  // namespace
