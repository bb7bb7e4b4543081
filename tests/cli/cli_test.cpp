// Runs the real kvr binary as a script would, in a scratch directory with its
// own profile.
#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "running_job.h"
#include "small_tmpfs.h"
#include "store/folder.h"
#include "store/folder_format.h"
#include "tests/documents/document_fixtures.h"
#include "tests/documents/hostile_documents.h"
#include "tests/print/pdf_tools.h"

// posix_spawn takes the environment as an argument, so this pointer is what hands each kvr the
// variables that the fixture and the tests set with setenv.
extern char** environ;

namespace {

using namespace kvr::format;

struct Outcome {
  int status = -1;
  bool hung = false;
  std::string out;
  std::string err;
  double seconds = 0;     // of wall time
  long peakKb = 0;        // the largest resident size of kvr and the processes it waited for
};

// Returns the bytes unchanged, since the stream is opened in binary mode. A file that cannot be
// opened gives an empty string and no error, which the launch test relies on while it polls for a
// file another program has yet to write.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KvrCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-cli-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl holds the real directory name only
    // after this call has succeeded; dir_ is taken from it afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Set before any run so that every child inherits it. The profile need not exist: tests that
    // want settings write win.ini themselves, and the others run without one.
    setenv("KVR_PROFILE", (dir_ + "/win.ini").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("KVR_PROFILE");
  }
  // Puts name after the scratch directory and a slash without looking at it, so name has to be
  // relative. Tests also use it to build the host paths they expect in messages.
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  // A one-page report.pdf titled title, and a copy of kvr in usr/bin, away
  // from its build tree, which Kvr then runs.
  void WritePdfAndCopyKvr(const std::string& title) {
    kvr::fixtures::PdfSpec pdf;
    pdf.title = title;
    pdf.pages = {{"Page one."}};
    Write("report.pdf", kvr::fixtures::MakePdf(pdf));
    std::filesystem::create_directories(P("usr/bin"));
    std::filesystem::copy_file(KVR_BINARY, P("usr/bin/kvr"));
    // From here on Kvr spawns the copy. A test that wants the built program again sets binary_
    // back to KVR_BINARY.
    binary_ = P("usr/bin/kvr");
  }
  // kvr fields of that PDF, the readers not at hand: a plain file, no message.
  static void ExpectReadAsPlainFile(const Outcome& fields) {
    EXPECT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.err, "");
    EXPECT_EQ(fields.out.find("Reader: pdf"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Reader: plain-text"), std::string::npos) << fields.out;
  }

  // An existing file is replaced, because ofstream truncates by default; tests use that to swap
  // the profile between two runs. Binary mode keeps carriage returns, zero bytes and control
  // characters as given.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(P(name), std::ios::binary) << bytes;
  }

  // Runs in the scratch directory, or in its subdirectory in. Standard output
  // goes to a file of the run's own unless stdoutPath names one; `tag` keeps
  // apart the output of commands run side by side.
  Outcome Kvr(std::vector<std::string> args, const std::string& in = "", const std::string& stdoutPath = "",
              const std::string& tag = "") {
    args.insert(args.begin(), binary_);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = P(".out" + tag), err = P(".err" + tag);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? out.c_str() : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string cwd = in.empty() ? dir_ : P(in);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      // A command that hangs is a fault: it is ended and reported as such.
      int status = 0;
      const auto started = std::chrono::steady_clock::now();
      const auto deadline = started + std::chrono::seconds(30);
      rusage usage {};
      while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          run.hung = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      run.status = !run.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      run.peakKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = stdoutPath.empty() ? Slurp(out) : "";
    run.err = Slurp(err);
    return run;
  }

  std::string dir_;
  std::string binary_ = KVR_BINARY;  // the kvr that Kvr runs
};

TEST_F(KvrCommand, NewAddListDeleteCheck) {
  Write("mail.txt", "To: Ann Archer\r\nFrom: Bob Baker\r\nSubject: Budget for 1994\r\n\r\nHello\r\n");
  Outcome r = Kvr({"new", "LETTERS"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 16644 is 260 + 128 * 128. Later tests find the first document's slot at byte 260 and each
  // following one 128 bytes further on, so the new folder has the room of 128 slots after its
  // first 260 bytes.
  EXPECT_EQ(std::filesystem::file_size(P("LETTERS.KVR")), 16644u);

  // The folder and the source are given by absolute host path here and by bare name in the next
  // add; both forms must reach the same files.
  r = Kvr({"add", P("LETTERS.KVR"), P("mail.txt"), "--date", "3/5/1993"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("as document 1"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(P("mail.txt"))) << "the source is kept unless asked";

  // This To has 25 characters. The list below shows its first 20, "a To longer than nin", followed
  // by the space that parts it from the subject.
  r = Kvr({"add", "LETTERS.KVR", "mail.txt", "--to", "a To longer than nineteen", "--subject", "Second"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = Kvr({"list", "LETTERS.KVR", "--columns", "id,date,to,subject"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::stringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // rfind with position 0 can only match at the very start, so comparing it with 0 is a "begins
  // with" test; the same idiom serves throughout these tests. It leaves the padding at the end of
  // the line open.
  EXPECT_EQ(lines[0].rfind("      ID   Date          To           ", 0), 0u) << lines[0];
  // Extracted fields are padded to their width and kept whole, as the dialog keeps them.
  EXPECT_EQ(lines[1].rfind("       1  3/ 5/93 Ann Archer           Budget for 1994", 0), 0u) << lines[1];
  // The second add's date is the file's time stamp; whatever its year, the
  // date column keeps its nine places.
  EXPECT_EQ(lines[2].find(" a To longer than nin Second"), 17u) << lines[2];

  r = Kvr({"delete", "LETTERS.KVR", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kvr({"list", "LETTERS.KVR", "--columns", "id"});
  // Deleting keeps the document's row and its number: ID 2 is still listed, only marked. The IDs
  // of other documents therefore do not shift.
  EXPECT_EQ(r.out, "      ID\n       1\n       2  [deleted]\n");

  r = Kvr({"check", "LETTERS.KVR"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string bytes = Slurp(P("LETTERS.KVR"));
  // The last ID in the file still counts the deleted document. It stays 2 after the delete, and
  // check has just accepted it together with the two listed entries.
  EXPECT_EQ(GetWord(reinterpret_cast<const uint8_t*>(bytes.data()) + kLastIdAt), 2);
}

TEST_F(KvrCommand, FailuresExitNonZeroWithTheProgramsMessageAndChangeNothing) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("ok.txt", "readable");
  // Taken once, after the setup. The comparison after the loop then covers all the refused
  // commands together, so a change made by any one of them shows.
  const std::string before = Slurp(P("F.KVR"));
  // Looked for anywhere in standard error and not compared whole, since some entries stop short of
  // the full text: "?Open failed for - " would be followed by the file's name.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"new", "F.KVR"}, "?Open Failed, File already exits - F.KVR"},
      {{"add", "F.KVR", "missing.txt"}, "?Open failed for - "},
      // The readable first file is not filed either.
      {{"add", "F.KVR", "ok.txt", "missing.txt"}, "?Open failed for - "},
      {{"add", "NOPE.KVR", "ok.txt"}, "?Open failed for file NOPE.KVR"},
      {{"delete", "F.KVR", "1"}, "?No document 1 in F.KVR"},
      {{"list", "F.KVR", "--columns", "colour"}, "?Unknown columns colour"},
      {{"add", "F.KVR"}, "?kvr add takes a folder and at least one file"},
      {{"list", "F.KVR", "--bogus"}, "?Unknown option --bogus"},
      // Text without a Windows-1252 form is refused, not stored as '?'.
      {{"add", "F.KVR", "ok.txt", "--to", "\xCE\xA9mega"}, "?Text cannot be stored in a folder - \xCE\xA9mega"},
      {{"add", "F.KVR", "ok.txt", "--from", "Ann \xE2\x98\x83"}, "?Text cannot be stored in a folder - Ann \xE2\x98\x83"},
      {{"add", "F.KVR", "ok.txt", "--subject", "\xF0\x9F\x93\x84 notes"},
       "?Text cannot be stored in a folder - \xF0\x9F\x93\x84 notes"},
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

// Names have no case, as in DOS: any spelling finds a file, a new file keeps the
// spelling given, and names that differ only in case need the exact one.
TEST_F(KvrCommand, NamesInAnotherCaseFindTheirFileAndTwinsNeedTheExactOne) {
  // Only the extension is added by kvr, in capitals; the name itself keeps its small letters, so
  // the file is letters.KVR and not LETTERS.KVR.
  ASSERT_EQ(Kvr({"new", "letters"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(P("letters.KVR")));
  // LETTERS becomes LETTERS.KVR, which differs from the existing letters.KVR only in case, so it
  // counts as the same file and is not created beside it. The message repeats the name as asked
  // for, not as found.
  Outcome r = Kvr({"new", "LETTERS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "?Open Failed, File already exits - LETTERS.KVR\n");
  Write("memo.txt", "To: Ann\r\n");
  r = Kvr({"add", "LETTERS.kvr", "MEMO.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kvr({"list", "Letters.Kvr", "--columns", "to"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Ann"), std::string::npos) << r.out;

  // Two files that differ only in case need a file system that tells case apart. Twin.kvr and
  // twin.KVR then fit both of them and neither exactly, while twin.kvr and TWIN.KVR each have an
  // exact match, which wins.
  std::filesystem::copy_file(P("letters.KVR"), P("twin.kvr"));
  std::filesystem::copy_file(P("letters.KVR"), P("TWIN.KVR"));
  EXPECT_EQ(Kvr({"list", "twin.kvr"}).status, 0);
  EXPECT_EQ(Kvr({"list", "TWIN.KVR"}).status, 0);
  for (const char* command : {"list", "check"}) {
    r = Kvr({command, "Twin.kvr"});
    EXPECT_NE(r.status, 0) << command;
    EXPECT_EQ(r.err, "?Name is ambiguous - Twin.kvr\n") << command;
  }
  // The source file of an add follows the same rule as a folder. Here the folder's name,
  // letters.kvr, still finds its one file, so the error can only be about twin.KVR.
  r = Kvr({"add", "letters.kvr", "twin.KVR"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("?Name is ambiguous - "), std::string::npos) << r.err;
}

TEST_F(KvrCommand, NamesTheFolderCannotCarryAreRefusedNotReplaced) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // The files a replaced or split name would reach instead.
  Write("?.txt", "the wrong file");
  std::filesystem::create_directory(P("back"));
  Write("back/slash.txt", "the wrong file");
  Write("\xFF.txt", "the file named");
  Write("back\\slash.txt", "the file named");
  const std::string before = Slurp(P("F.KVR"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "F.KVR", "\xFF.txt"}, "?Name cannot be used - " + P("\xFF.txt")},
      {{"add", "F.KVR", "back\\slash.txt"}, "?Name cannot be used - " + P("back\\slash.txt")},
      {{"new", "\xFF"}, "?Name cannot be used - \xFF"},
      {{"new", "a\\b"}, "?Name cannot be used - a\\b"},
      {{"list", "\xFF.KVR"}, "?Name cannot be used - \xFF.KVR"},
      {{"check", "\xFF.KVR"}, "?Name cannot be used - \xFF.KVR"},
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.message + "\n");
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
  EXPECT_FALSE(std::filesystem::exists(P("\xFF.KVR")));
  EXPECT_FALSE(std::filesystem::exists(P("a\\b.KVR")));
}

// A source named in another script is filed under a stand-in name, '_' for
// each letter the code page lacks, and said by its own name; one whose
// stand-in names another file already is refused, and nothing is filed.
TEST_F(KvrCommand, NamesFromEveryScriptAreFiledUnderAStandIn) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const std::string memo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\xA1\xE3\x83\xA2.pdf";  // 日本語メモ.pdf
  Write(memo, "Subject: \xE3\x83\xA1\xE3\x83\xA2\r\nTo: Tanaka\r\n");
  Write("\xCE\xA9.txt", "omega");  // Ω.txt, whose stand-in _.txt is taken
  Write("_.txt", "the wrong file");
  const Outcome filed = Kvr({"add", "F.KVR", memo, "--delete-source"});
  EXPECT_EQ(filed.status, 0) << filed.err;
  EXPECT_NE(filed.out.find("Filed "), std::string::npos);
  EXPECT_NE(filed.out.find(memo + " as document 1"), std::string::npos) << filed.out;
  EXPECT_FALSE(std::filesystem::exists(P(memo))) << "deleted through its host path";
  const Outcome listed = Kvr({"list", "F.KVR", "--columns", "name,to,subject"});
  EXPECT_NE(listed.out.find("_____   pdf"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Tanaka"), std::string::npos) << listed.out;
  const std::string before = Slurp(P("F.KVR"));
  const Outcome refused = Kvr({"add", "F.KVR", "\xCE\xA9.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("?Name is ambiguous - "), std::string::npos) << refused.err;
  EXPECT_EQ(Slurp(P("F.KVR")), before);
  const Outcome external = Kvr({"add", "F.KVR", "--external", P("\xCE\xA9.txt")});
  EXPECT_EQ(external.status, 1);
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

TEST_F(KvrCommand, AHostPathNoDriveHoldsIsRefused) {
  // C: is mapped away from the host root: the scratch directory lies outside it.
  std::filesystem::create_directory(P("c"));
  // Elsewhere in these tests C: stands for the host root, as C:\dev\zero for /dev/zero shows.
  // Mapped to the directory c, it covers only what lies below c, and x.txt next to it has no drive
  // letter at all.
  Write("win.ini", "[Drives]\nC=" + P("c") + "\n");
  Write("x.txt", "outside");
  const Outcome made = Kvr({"new", P("c/F")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = Slurp(P("c/F.KVR"));
  // An empty message marks the case that has to succeed: the loop then expects status 0 and
  // nothing on standard error. The others expect status 1 and exactly their message with a line
  // feed.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "C:\\F.KVR", P("x.txt")}, "?No drive holds - " + P("x.txt")},
      {{"add", "C:\\F.KVR", "x.txt"}, "?No drive holds - " + P("x.txt")},
      {{"new", P("G")}, "?No drive holds - " + P("G")},
      {{"list", P("c/F.KVR")}, ""},  // inside C: it works
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << c.args[1] << r.err;
    EXPECT_EQ(r.err, c.message.empty() ? "" : c.message + "\n");
  }
  EXPECT_EQ(Slurp(P("c/F.KVR")), before);
  EXPECT_FALSE(std::filesystem::exists(P("G.KVR")));
}

TEST_F(KvrCommand, OnlyRegularFilesAreFiledOrOpenedAndNothingHangs) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end. A command that opened or read first and checked afterwards would hang, which Kvr turns
  // into hung after its deadline.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(P("dir.KVR"));
  const std::string before = Slurp(P("F.KVR"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "F.KVR", "/dev/zero"}, "?Not a regular file - C:\\dev\\zero"},
      {{"add", "F.KVR", "/dev/zero", "--to", "a", "--from", "b", "--subject", "c"}, "?Not a regular file - C:\\dev\\zero"},
      {{"add", "F.KVR", "fifo"}, "?Not a regular file - "},
      {{"add", "fifo", P("F.KVR")}, "?Not a regular file - fifo"},
      {{"check", "fifo"}, "?Not a regular file - fifo"},
      {{"list", "fifo"}, "?Not a regular file - fifo"},
      {{"delete", "fifo", "1"}, "?Not a regular file - fifo"},
      {{"check", "/dev/zero"}, "?Not a regular file - C:\\dev\\zero"},
      {{"list", "dir.KVR"}, "?Not a regular file - dir.KVR"},
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_FALSE(r.hung) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

TEST_F(KvrCommand, ASourceThatCannotBeDeletedIsReportedWithStatus3) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("kept.txt", "kept");
  Write("goes.txt", "goes");
  // The file reached through the process file table: it reads as the file,
  // but no one, not even root, can unlink the name.
  const int fd = open(P("kept.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // kvr is another process, so the path names this test's pid; /proc/self would lead to kvr's own
  // descriptors.
  const std::string undeletable = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  const Outcome r = Kvr({"add", "F.KVR", undeletable, "goes.txt", "--delete-source"});
  // Closed only after the run, because the name under /proc disappears together with the
  // descriptor.
  close(fd);
  // Status 3 sets this case apart from a failed add: both documents are in the folder, as the two
  // lines on standard output show, and only the removal of one source did not work.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("?Could not delete - C:\\proc\\"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("as document 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("as document 2"), std::string::npos) << "the files after it are filed";
  EXPECT_TRUE(std::filesystem::exists(P("kept.txt")));
  EXPECT_FALSE(std::filesystem::exists(P("goes.txt")));
  // The status is part of what scripts rely on, so the help text has to state it too.
  EXPECT_NE(Kvr({"add", "--help"}).out.find("3 when every FILE was filed, but a source file was kept"), std::string::npos);
}

// A folder among its own sources (as `kvr add F.KVR *` in its directory
// gives it), by any name, or any other folder, is never filed nor deleted:
// the others are filed and the command fails.
TEST_F(KvrCommand, AFolderIsNeverFiledIntoAFolderNorDeletedAsASource) {
  struct Case {
    const char* label;
    std::vector<std::string> sources;  // between a.txt and b.txt
    std::vector<std::string> refused;  // their names in the messages
  };
  const std::vector<Case> cases = {
      {"its own name", {"LETTERS.KVR"}, {"LETTERS.KVR"}},
      {"another spelling", {"./sub/../LETTERS.KVR"}, {"LETTERS.KVR"}},
      {"a hard link", {"LINK.KVR"}, {"LINK.KVR"}},
      {"another folder", {"OTHER.KVR"}, {"OTHER.KVR"}},
      {"every file of the directory", {"LETTERS.KVR", "LINK.KVR", "OTHER.KVR"},
       {"LETTERS.KVR", "LINK.KVR", "OTHER.KVR"}},
  };
  std::filesystem::create_directories(P("sub"));
  for (const Case& c : cases) {
    for (const bool deleteSource : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (deleteSource ? ", --delete-source" : ""));
      for (const char* name : {"LETTERS.KVR", "LINK.KVR", "OTHER.KVR"}) std::filesystem::remove(P(name));
      ASSERT_EQ(Kvr({"new", "LETTERS"}).status, 0);
      ASSERT_EQ(Kvr({"new", "OTHER"}).status, 0);
      ASSERT_EQ(link(P("LETTERS.KVR").c_str(), P("LINK.KVR").c_str()), 0);
      Write("a.txt", "alpha");
      Write("b.txt", "beta");
      const std::string other = Slurp(P("OTHER.KVR"));
      std::vector<std::string> args = {"add", "LETTERS.KVR", "a.txt"};
      args.insert(args.end(), c.sources.begin(), c.sources.end());
      args.push_back("b.txt");
      if (deleteSource) args.push_back("--delete-source");
      const Outcome r = Kvr(args);
      EXPECT_EQ(r.status, 1) << r.err;
      for (const std::string& name : c.refused) {
        EXPECT_NE(r.err.find("?Cannot file a folder into a folder - C:\\"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\" + name + "\n"), std::string::npos) << r.err;
      }
      EXPECT_NE(r.out.find("a.txt as document 1"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("b.txt as document 2"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("as document 3"), std::string::npos) << r.out;
      EXPECT_EQ(std::filesystem::file_size(P("LETTERS.KVR")), 16644u + 6 + 5) << "two bodies and their end marks";
      EXPECT_EQ(Slurp(P("OTHER.KVR")), other);
      EXPECT_TRUE(std::filesystem::exists(P("LINK.KVR")));
      EXPECT_EQ(std::filesystem::exists(P("a.txt")), !deleteSource);
      EXPECT_EQ(std::filesystem::exists(P("b.txt")), !deleteSource);
      const Outcome check = Kvr({"check", "LETTERS.KVR"});
      EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
  }
}

// Each hostile document (one a test makes in a few MB, without confinement
// minutes of a reader's time or gigabytes of its memory) is done at every
// command that reads it well within the bounds of a runaway: 10 s and
// 500 MB. A document whose reader was stopped is named once for each read.
class HostileDocument : public KvrCommand, public ::testing::WithParamInterface<size_t> {};

// The address sanitizer's shadow memory counts as resident, and under it only
// the parent's watch bounds a reader's memory: the memory bound is not held then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST_P(HostileDocument, IsDoneWithinTheBoundsAtFieldsAddViewAndSearch) {
  const auto [name, bytes] = kvr::fixtures::HostileDocuments()[GetParam()];
  SCOPED_TRACE(name);
  Write(name, bytes);
  setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
  ASSERT_EQ(Kvr({"new", "H"}).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"fields", name}, {"add", "H.KVR", name}, {"view", "H.KVR", "1"}, {"search", "H.KVR", "no such words"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome r = Kvr(args);
    EXPECT_FALSE(r.hung);
    EXPECT_LT(r.seconds, 10.0);
    if (!kUnderAddressSanitizer) {
      EXPECT_LT(r.peakKb, 500 * 1024);
    }
    EXPECT_EQ(r.status, args[0] == "search" ? 1 : 0) << r.err;
    // Nothing but the line that names a stopped reader.
    if (!r.err.empty()) {
      EXPECT_EQ(r.err.rfind("?Document 1 could not be read: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.err.empty() ? 0 : 1) << r.err;
  }
  const Outcome check = Kvr({"check", "H.KVR"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  unsetenv("XDG_CACHE_HOME");
}

INSTANTIATE_TEST_SUITE_P(Each, HostileDocument, ::testing::Range<size_t>(0, kvr::fixtures::HostileDocuments().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           std::string name = kvr::fixtures::HostileDocuments()[param.param].first;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// While a document's reader runs, the search holds no lock on the folder: a
// writer may file beside it.
TEST_F(KvrCommand, ASearchLetsWritersInWhileAReaderRuns) {
  Write("nested.pdf", kvr::fixtures::NestedFormsPdf());
  Write("note.txt", "To: Ann\r\n");
  setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
  ASSERT_EQ(Kvr({"new", "H"}).status, 0);
  ASSERT_EQ(Kvr({"add", "H.KVR", "nested.pdf"}).status, 0);
  Outcome search;
  std::thread searching([&] { search = Kvr({"search", "H.KVR", "no such words"}, "", "", "search"); });
  // The search's reader takes seconds: the folder is free to lock meanwhile.
  const int fd = open(P("H.KVR").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  bool locked = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  while (!locked && std::chrono::steady_clock::now() < until) {
    locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (locked) flock(fd, LOCK_UN);
  close(fd);
  searching.join();
  EXPECT_TRUE(locked) << "the search held the folder while its reader ran";
  EXPECT_EQ(search.status, 1) << search.err;
  // Its limit of time, or under the address sanitizer that of memory.
  EXPECT_EQ(search.err.rfind("?Document 1 could not be read: ", 0), 0u) << search.err;
  unsetenv("XDG_CACHE_HOME");
}

TEST_F(KvrCommand, DatesMustBeRealCalendarDatesFrom1900To2155) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("a.txt", "x");
  const std::string before = Slurp(P("F.KVR"));
  for (const char* bad : {"13/45/99", "0/0/0", "2/30/93", "-1/1/1", "12/31/1899", "1/1/2156", "2/29/1900", "2/29/93",
                          "1/2", "1/2/3/4", "1/2/93x", "", "1//93", " 1/2/93", "1/2/10000", "1/2/150"}) {
    const Outcome r = Kvr({"add", "F.KVR", "a.txt", "--date", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, std::string("?Bad date - ") + bad + " (M/D/Y)\n") << bad;
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
  struct Good {
    const char* text;
    int year, month, day;  // as stored: the year counted from 1900
  } good[] = {{"2/29/1996", 96, 2, 29}, {"2/29/2000", 100, 2, 29}, {"12/31/99", 99, 12, 31},
              {"1/1/1900", 0, 1, 1},    {"12/31/2155", 255, 12, 31}, {"03/05/1993", 93, 3, 5},
              // two digits as the details dialog reads them: 27 is 2027 in any
              // year from 2008 to 2107
              {"1/2/27", 127, 1, 2},    {"1/2/00", 100, 1, 2},       {"1/2/1927", 27, 1, 2}};
  int id = 0;
  for (const Good& g : good) {
    const Outcome r = Kvr({"add", "F.KVR", "a.txt", "--date", g.text});
    ASSERT_EQ(r.status, 0) << g.text << r.err;
    const std::string bytes = Slurp(P("F.KVR"));
    const auto* e = reinterpret_cast<const uint8_t*>(bytes.data()) + 260 + 128 * id++;
    EXPECT_EQ(e[kYearAt], g.year) << g.text;
    EXPECT_EQ(e[kMonthAt], g.month) << g.text;
    EXPECT_EQ(e[kDayAt], g.day) << g.text;
  }
}

TEST_F(KvrCommand, ListPrintsControlCharactersAsSpaces) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // The subject's literal is broken after \x07 because a hex escape takes every hex digit that
  // follows it: \x07b in one piece would be a single character, not a bell and a b.
  Write("mail.txt", "To: \x1b[31mred\x1b[0m\r\nFrom: Bob\r\nSubject: a\x07" "b\r\n\r\nbody\r\n");
  ASSERT_EQ(Kvr({"add", "F.KVR", "mail.txt", "--date", "1/2/93"}).status, 0);
  // This subject holds a line feed followed by text that looks like another row. Printed as stored
  // it would add a fourth line to the output; the count below allows only the heading and one line
  // for each of the two documents.
  ASSERT_EQ(Kvr({"add", "F.KVR", "mail.txt", "--subject", "line\nforged  2  1/ 2/93", "--date", "1/2/93"}).status, 0);
  const Outcome r = Kvr({"list", "F.KVR", "--columns", "id,to,subject"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::stringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << "one line per document: " << r.out;
  for (const std::string& line : lines) {
    // char may be signed, and then bytes from 0x80 up would be negative and count as below 0x20.
    // The cast keeps accented characters from being taken for control characters.
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
  }
  // Only the escape character becomes a space. The rest of the sequence, [31m, is printable and
  // stays, now as harmless text that no terminal acts on.
  EXPECT_NE(lines[1].find(" [31mred [0m"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("a b"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("line forged  2"), std::string::npos) << lines[2];
}

// Holds the folder's lock as another program would, for `hold`.
class LockHolder {
 public:
  // The lock is taken before the constructor returns, so a kvr started next is sure to meet it.
  // With LOCK_NB a lock already held elsewhere fails at once, which locked() tells. The thread
  // gives the lock back by closing the descriptor, since a flock lasts as long as its open file.
  LockHolder(const std::string& path, int kind, std::chrono::milliseconds hold) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);  // kvr must not inherit it, nor so the lock
    locked_ = fd_ >= 0 && flock(fd_, kind | LOCK_NB) == 0;
    release_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      close(fd_);
    });
  }
  // Joins the releasing thread, so it never outlives the members it uses. A block that owns a
  // holder therefore lasts at least as long as hold, even when the command in it ends sooner.
  ~LockHolder() { release_.join(); }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
  std::thread release_;
};

TEST_F(KvrCommand, CommandsWaitForTheFolderLockUpToTenSeconds) {
  using namespace std::chrono;
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("a.txt", "x");
  {
    // Released after a second: the writer and the checker wait, then run.
    LockHolder other(P("F.KVR"), LOCK_EX, milliseconds(1000));
    ASSERT_TRUE(other.locked());
    const auto start = steady_clock::now();
    const Outcome add = Kvr({"add", "F.KVR", "a.txt"});
    EXPECT_EQ(add.status, 0) << add.err;
    // The clock starts a little after the holder began its second, so slightly less than 1000 ms
    // may be measured; 900 leaves room for that and still proves that kvr waited.
    EXPECT_GE(steady_clock::now() - start, milliseconds(900));
  }
  {
    // A check does not read while a writer holds the folder (an add may be half done).
    LockHolder writer(P("F.KVR"), LOCK_EX, milliseconds(1000));
    ASSERT_TRUE(writer.locked());
    const auto start = steady_clock::now();
    const Outcome check = Kvr({"check", "F.KVR"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_GE(steady_clock::now() - start, milliseconds(900));
  }
  {
    // A reader's shared lock lets kvr check run at once beside it.
    LockHolder reader(P("F.KVR"), LOCK_SH, milliseconds(0));
    const Outcome check = Kvr({"check", "F.KVR"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  {
    // Held past the ten seconds: in use, and nothing written.
    const std::string before = Slurp(P("F.KVR"));
    // 11.5 seconds outlasts the ten that kvr waits. The upper bound on waited shows that kvr gave
    // up by itself while the lock was still held, and the lower one that it did not give up early.
    LockHolder other(P("F.KVR"), LOCK_EX, milliseconds(11500));
    ASSERT_TRUE(other.locked());
    const auto start = steady_clock::now();
    const Outcome add = Kvr({"add", "F.KVR", "a.txt"});
    // Taken before the block ends, since the holder's destructor then waits out the rest of its
    // 11.5 seconds.
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(add.status, 1);
    EXPECT_EQ(add.err, "?Folder is in use by another program - F.KVR\n");
    EXPECT_GE(waited, milliseconds(9900));
    EXPECT_LT(waited, milliseconds(11500));
    EXPECT_EQ(Slurp(P("F.KVR")), before);
  }
}

// Another process holds the folder as Kavrel does while it shows it: opened
// through the store, index loaded, until the object goes.
class FolderShownElsewhere {
 public:
  // Two pipes tie the processes together. The child sends one byte through ready, y or n, once it
  // has tried to open the folder; stop never carries data, and the child sleeps in its read until
  // the parent closes the other end. The constructor returns only after the answer, so the folder
  // is already held when the test goes on.
  explicit FolderShownElsewhere(const std::string& path) {
    int ready[2], stop[2];
    // Close-on-exec keeps these ends out of every kvr that is spawned while the object lives. An
    // inherited write end of stop would hold the pipe open after the parent has closed its own.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    // There is no exec after this fork, so the child can call the store's OpenFolder directly and
    // hold the folder as a process of its own.
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its copy of the write end. A read reports end of file only when no
      // write end is open any more, so with this one left open the child would wait for itself and
      // never stop.
      close(stop[1]);
      char answer = OpenFolder(path.c_str()) ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(2);
      char c;
      while (read(stop[0], &c, 1) > 0) {
      }
      // _exit leaves at once, without the exit handlers and stream buffers copied from the test
      // process, and keeps the child from running on into the test itself.
      _exit(0);
    }
    // With the parent's write end closed, the child's is the only one. If the child dies before it
    // has answered, the read below then returns 0 instead of blocking, and open_ stays false.
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char answer = 'n';
    open_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  // The order matters. Closing stop_ wakes the child, whose exit gives up the folder, and waitpid
  // then reaps it; waiting first would block for good. Both steps are skipped for what was never
  // started.
  ~FolderShownElsewhere() {
    if (stop_ >= 0) close(stop_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool open() const { return open_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool open_ = false;
};

TEST_F(KvrCommand, ReadersReadAFolderKavrelShowsAndWritersAreRefused) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("a.txt", "To: Ann Archer\r\n\r\nhazel grove\r\n");
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  const std::string before = Slurp(P("F.KVR"));
  FolderShownElsewhere kavrel(P("F.KVR"));
  ASSERT_TRUE(kavrel.open());
  // out must occur somewhere in standard output. An empty string is found in any text, so for
  // extract and print the loop checks only the status, and the files they make are checked after
  // it.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } readers[] = {
      {{"list", "F.KVR", "--columns", "id,to"}, "Ann Archer"},
      {{"search", "F.KVR", "hazel"}, "Ann Archer"},
      {{"view", "F.KVR", "1"}, "hazel grove"},
      {{"check", "F.KVR"}, "no problems found"},
      {{"extract", "F.KVR", "1", "out.txt"}, ""},
      {{"print", "F.KVR", "--pdf", "index.pdf"}, ""},
  };
  for (const Case& c : readers) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << ": " << r.out;
  }
  EXPECT_EQ(Slurp(P("out.txt")), Slurp(P("a.txt")));
  EXPECT_TRUE(std::filesystem::exists(P("index.pdf")));

  // The writers wait their ten seconds for the folder, side by side.
  Outcome add, del;
  // Run at the same time, the two waits of ten seconds overlap instead of adding up to twenty.
  // Each run has a tag of its own, so their output files stay apart.
  std::thread adding([&] { add = Kvr({"add", "F.KVR", "a.txt"}, "", "", "add"); });
  del = Kvr({"delete", "F.KVR", "1"}, "", "", "delete");
  // add is filled in by the other thread and may be read only after this join.
  adding.join();
  for (const Outcome* r : {&add, &del}) {
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->err, "?Folder is in use by another program - F.KVR\n");
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

TEST_F(KvrCommand, ExternalAndDeleteSourceOnlyWhenAsked) {
  // 65535 is 0xFFFF, with every bit of a 16-bit word set. The label given to C: comes back at the
  // start of the external document's reference, which the end of the test reads.
  Write("win.ini", "[KVR]\nSETTINGS=65535\n[Labels]\nC=SYSTEM\n");
  Write("a.txt", "alpha");
  Write("b.txt", "beta");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // The profile's word has both options on; without flags a copy is stored.
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(P("a.txt")));
  ASSERT_EQ(Kvr({"add", "F.KVR", "b.txt", "--delete-source"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(P("b.txt")));
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "--external"}).status, 0);
  const std::string bytes = Slurp(P("F.KVR"));
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // The external add is the third document filed, so two slots lie before its own: 260 + 256 =
  // 516.
  const long third = 260 + 2 * 128;
  // The whole word is compared, so the external flag has to be the only one set, although the
  // profile has more switched on.
  EXPECT_EQ(GetWord(b + third + kFlagsAt), kExternalFlag);
  const long body = GetLong(b + third + kBodyAt);
  // The slot gives the offset of the body in the folder file. For an external document the body is
  // a zero-terminated reference and not the text, so the string constructor stops at its end. It
  // starts with the volume's label and ends in a backslash: a directory, without the file's name.
  const std::string reference(bytes.c_str() + body);
  EXPECT_EQ(reference.rfind("SYSTEM:\\", 0), 0u) << reference;
  EXPECT_EQ(reference.back(), '\\');
}

TEST_F(KvrCommand, CheckReportsDamage) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  std::string bytes = Slurp(P("F.KVR"));
  bytes[13] = 5;  // last Document ID without documents
  Write("F.KVR", bytes);
  const Outcome r = Kvr({"check", "F.KVR"});
  // The findings are the command's result, so they come on standard output. The status of 1 lets a
  // script notice the damage without reading them.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("last Document ID is 5 but 0 documents are filed"), std::string::npos) << r.out;
}

TEST_F(KvrCommand, AFileThatIsNoFolderIsNamedSo) {
  Write("notes.txt", "Hello, this is plain text.\n");
  Write("empty.kvr", "");
  for (const char* command : {"check", "list"}) {
    for (const char* file : {"notes.txt", "empty.kvr"}) {
      const Outcome r = Kvr({command, file});
      // An empty file is too short to hold any header, yet it gets the same answer as a file with
      // other contents, not a read error.
      EXPECT_EQ(r.status, 1) << command << " " << file;
      EXPECT_EQ(r.err, std::string("?Not a Kavrel folder - ") + file + "\n") << command;
    }
  }
}

TEST_F(KvrCommand, TheSampleDocumentsPrefillTheirFields) {
  // Copied first: only the text after the first '.' of the whole path decides
  // whether a file counts as a Word document.
  for (const char* name : {"mail.txt", "memo.txt", "notes.txt", "report.doc"}) {
    std::filesystem::copy_file(std::string(KVR_SAMPLES_DIR) + "/" + name, P(name));
  }
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const Outcome add = Kvr({"add", "F.KVR", "mail.txt", "memo.txt", "notes.txt", "report.doc", "--date", "1/2/93"});
  ASSERT_EQ(add.status, 0) << add.err;
  const Outcome r = Kvr({"list", "F.KVR", "--columns", "name,to,from,subject"});
  // Rows are compared whole, padding included. A name is shown as eight places and three for the
  // extension, without the dot. notes.txt offers nothing to take fields from, so its columns are
  // blank but keep their width.
  const std::string expected =
      "       Name          To                    From                        Subject                  \n"
      " mail    txt  Marta Quill          Jonas Everly         Fence line survey, Harrow Lane          \n"
      " memo    txt  All site staff       Office manager       New filing rules from 1 November        \n"
      " notes   txt                                                                                    \n"
      " report  doc  Quarterly Report Q3  Dana Whitcombe       Survey work, July to September 1993     \n";
  EXPECT_EQ(r.out, expected);
}

// A path longer than a dropped name's 79 characters is split, never cut; a
// LF-only mail gives its header lines; a four-digit year is a calendar year.
TEST_F(KvrCommand, AddFilesALongPathAndALineFeedMail) {
  std::string dir = dir_;
  // Each round adds 21 characters, so the loop ends with a length of 110 to 130. That bound
  // matters for the next step: the name is padded to make the path exactly 150 long, and the
  // subtraction must not go below zero.
  while (dir.size() < 110) {
    dir += "/" + std::string(20, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  std::string name = "mail-from-linux.txt";
  // With dir at 130 characters the sum is 150 - 131 - 19 = 0 and nothing is inserted; at 110 it is
  // 20, and twenty letters m go in front of the 19 characters of mail-from-linux.txt.
  name.insert(0, 150 - (dir.size() + 1) - name.size(), 'm');
  const std::string path = dir + "/" + name;
  ASSERT_EQ(path.size(), 150u);
  std::ofstream(path, std::ios::binary) << "From: Ann Archer\nTo: Bob Baker\nSubject: Site survey\n\nHi\n";
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const Outcome add = Kvr({"add", "F.KVR", path, "--date", "12/22/2026"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_NE(add.out.find("as document 1"), std::string::npos) << add.out;
  const Outcome r = Kvr({"list", "F.KVR", "--columns", "size,date,to,from,subject"});
  // 56 is the size of the mail as written: 17 + 14 + 21 bytes for the three header lines, 1 for
  // the empty line and 3 for the last, each with its single line feed.
  EXPECT_EQ(r.out,
            "     Size     Date          To                    From                        Subject                  \n"
            "         56 12/22/26 Bob Baker            Ann Archer           Site survey                             \n");
  const std::string bytes = Slurp(P("F.KVR"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[260 + kYearAt]), 126) << "2026 is stored as years since 1900";
  // A stored name is 12 bytes: eight of the name, cut here, three of the extension, and a space.
  // The dot is not stored.
  EXPECT_EQ(bytes.substr(260 + kNameAt, 12), name.substr(0, 8) + "txt ");
}

TEST_F(KvrCommand, EveryCommandHasHelp) {
  for (const char* command : {"new", "add", "list", "delete", "check", "view", "extract", "search", "fields", "cache"}) {
    const Outcome r = Kvr({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("Usage: kvr ") + command, 0), 0u) << r.out;
  }
  const Outcome v = Kvr({"--version"});
  EXPECT_EQ(v.out, "kvr 2.17\n");
  EXPECT_EQ(Kvr({"--help"}).status, 0);
  EXPECT_NE(Kvr({"frobnicate"}).status, 0);
}

TEST_F(KvrCommand, ViewPrintsWhatViewShows) {
  std::filesystem::copy_file(std::string(KVR_SAMPLES_DIR) + "/report.doc", P("report.doc"));
  // The empty line between two and the quick does not come out again: view prints just the lines
  // with text. With --width 20 the long line breaks between words, after fox.
  Write("a.txt", "one\r\ntwo\r\n\r\nthe quick brown fox jumps over\r\n");
  Write("empty.txt", "");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "report.doc", "empty.txt", "--date", "1/2/93"}).status, 0);
  ASSERT_EQ(Kvr({"delete", "F.KVR", "3"}).status, 0);
  // A document that was deleted still counts as found, so view prints its notice with status 0. A
  // number that was never given out and an ID that is no number both end with 1, while faults in
  // the options or the argument count end with 2.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"view", "F.KVR", "1", "--width", "20"}, 0, "one\ntwo\nthe quick brown fox\njumps over\n", ""},
      {{"view", "F.KVR", "1"}, 0, "one\ntwo\nthe quick brown fox jumps over\n", ""},
      {{"view", "F.KVR", "3"}, 0, ".... Text not available, document deleted ....\n", ""},
      {{"view", "F.KVR", "4"}, 1, "", "?No document 4 in F.KVR\n"},
      {{"view", "F.KVR", "x1"}, 1, "", "?No document x1 in F.KVR\n"},
      {{"view", "F.KVR", "1", "--width", "0"}, 2, "", "?Line width must be 1 to 1023 - 0\n"},
      {{"view", "F.KVR"}, 2, "", "?kvr view takes a folder and a Document ID (kvr view --help)\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  // The Word document's text, from byte 384 and as long as its header says.
  const Outcome word = Kvr({"view", "F.KVR", "2"});
  ASSERT_EQ(word.status, 0);
  EXPECT_EQ(word.out.rfind("Brackwater Land SurveysQuarterly report", 0), 0u) << word.out;
  EXPECT_NE(word.out.find("\nassistant.\n"), std::string::npos) << word.out;
  EXPECT_EQ(word.out.find("Dana Whitcombe"), std::string::npos) << "the summary strings are not text";
}

TEST_F(KvrCommand, ExtractReturnsEveryDocumentByteForByteAndNeverOverwrites) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // 513 bytes: all byte values, then 0x1A, which DOS programs took as the end of a text file, then
  // all values again. Any handling as text, at a zero byte, a line end or the 0x1A, would cut or
  // change the copy.
  Write("bin.dat", binary + "\x1A" + binary);
  Write("a.txt", "alpha\r\n");
  std::filesystem::copy_file(std::string(KVR_SAMPLES_DIR) + "/report.doc", P("report.doc"));
  std::filesystem::create_directory(P("vol"));
  std::filesystem::create_directory(P("vol/SUB"));
  // Drive A: is the directory vol and carries the label ARCHIVE1, which is what the external
  // document's reference names. The drive can be found again from the label alone.
  Write("win.ini", "[Drives]\nA=" + dir_ + "/vol\n[Labels]\nA=ARCHIVE1\n");
  Write("vol/SUB/ext.txt", "on the volume");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "bin.dat", "a.txt", "report.doc"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "vol/SUB/ext.txt", "--external"}).status, 0);
  std::filesystem::create_directory(P("out"));
  const char* sources[] = {"bin.dat", "a.txt", "report.doc"};
  // IDs are given out in the order of the files in the add, so document id is the file at index id
  // - 1.
  for (int id = 1; id <= 3; ++id) {
    const std::string target = "out/" + std::to_string(id);
    const Outcome r = Kvr({"extract", "F.KVR", std::to_string(id), target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(P(target)), Slurp(P(sources[id - 1]))) << id;
  }
  // Without a target: the stored name, in the current directory.
  std::filesystem::remove(P("a.txt"));
  ASSERT_EQ(Kvr({"extract", "F.KVR", "2"}).status, 0);
  EXPECT_EQ(Slurp(P("a.txt")), "alpha\r\n");

  Write("out/keep", "mine");
  const Outcome again = Kvr({"extract", "F.KVR", "1", "out/keep"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("?Open Failed, File already exits - "), std::string::npos) << again.err;
  EXPECT_EQ(Slurp(P("out/keep")), "mine");

  const Outcome noDrive = Kvr({"extract", "F.KVR", "4", "out/found"});
  ASSERT_EQ(noDrive.status, 0) << noDrive.err;
  EXPECT_EQ(Slurp(P("out/found")), "on the volume") << "the drive holding ARCHIVE1";
  // A digit is a fault in the command line, so the status is 2 and out/ext is not created. The run
  // after this one uses the same target and would be refused if it were.
  const Outcome digit = Kvr({"extract", "F.KVR", "4", "out/ext", "--drive", "1"});
  EXPECT_EQ(digit.status, 2);
  EXPECT_EQ(digit.err, "Drive letters must be A - Z\n");
  const Outcome external = Kvr({"extract", "F.KVR", "4", "out/ext", "--drive", "a"});
  ASSERT_EQ(external.status, 0) << external.err;
  EXPECT_EQ(Slurp(P("out/ext")), "on the volume");
}

TEST_F(KvrCommand, ExtractMakesNoFileForADirectoryNameOrOnAFullDisk) {
  Write("big.bin", std::string(300000, 'b'));
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "big.bin"}).status, 0);
  std::filesystem::create_directory(P("out"));
  // A trailing slash asks for a directory that does not exist. Neither the relative nor the
  // absolute form may end up as a plain file called newdir.
  for (const std::string& target : {std::string("out/newdir/"), P("out/newdir/")}) {
    const Outcome r = Kvr({"extract", "F.KVR", "1", target});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("?Open Failed for file - "), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(P("out/newdir"))) << target;
  }

  // The document's 300000 bytes cannot fit in 128k, which is 131072, so the copy fails after it
  // has begun. The checks that need no mount come first because the skip below leaves the test.
  const kvr::testing::SmallTmpfs full(P("full"), "128k");
  if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  const Outcome r = Kvr({"extract", "F.KVR", "1", "full/big.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("?Write failed for file - "), std::string::npos) << r.err;
  // A default-constructed iterator is the end, so this distance is the number of entries. A partly
  // written file would count as one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(P("full")), {}), 0) << "nothing left on the full disk";
}

// A kill or Ctrl+C while kvr extract copies a long document: nothing ever
// shows under the target's name, and nothing is left behind. The document is
// 256 MB of a hole in the folder file, so the test writes little itself.
TEST_F(KvrCommand, ExtractInterruptedHalfWayLeavesNothingUnderTheName) {
  Write("a.txt", "alpha");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  constexpr long kLong = 256L << 20;
  {
    const int fd = open(P("F.KVR").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t size[4];
    // The size in the first slot is raised from the real 5 bytes to 256 MB, 268435456.
    PutLong(size, static_cast<int32_t>(kLong));
    ASSERT_EQ(pwrite(fd, size, 4, kFirstBlockOffset + kBlockLinkSize + kSizeAt), 4);
    const char mark = static_cast<char>(kEndMark);
    // Writing one byte that far out extends the file, and the gap before it reads as zeros without
    // taking up disk space. The mark stands directly behind the long body, which starts where the
    // new folder ended.
    ASSERT_EQ(pwrite(fd, &mark, 1, kNewFolderSize + kLong), 1);
    close(fd);
  }
  std::filesystem::create_directory(P("out"));
  // SIGKILL cannot be caught, so no handler gets a chance to tidy up. The directory is still
  // expected to be empty after it, which means the unfinished copy may have no name there at any
  // moment.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    // Kvr returns only when the command has ended; here the test needs the pid while it is still
    // running.
    const pid_t pid = kvr::testing::StartTool({KVR_BINARY, "extract", P("F.KVR"), "1", P("out/part.bin")});
    ASSERT_GT(pid, 0);
    // The copy is under way once the process holds a file in out/.
    bool seen = false;
    // Up to 20000 looks with half a millisecond between them, so at least ten seconds for the copy
    // to start. Each look also checks that the target's name has not appeared yet.
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = kvr::testing::HoldsFileUnder(pid, P("out"));
      EXPECT_FALSE(std::filesystem::exists(P("out/part.bin"))) << "a name while the copy runs";
      if (!seen) usleep(500);
    }
    // The signal and the wait come before the check of seen, so the child is ended and reaped even
    // when the copy was not caught in progress and the assertion leaves the test.
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "the copy never started";
    // The process has to die by the signal itself and not turn it into an exit status, so that a
    // shell or script sees the interruption for what it is.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(std::filesystem::is_empty(P("out"))) << "nothing under the name, no scratch file";
  }
}

// Stored names a crafted folder may hold: control characters become '_', and
// a name without a letter or a digit is no default target.
TEST_F(KvrCommand, ExtractOfCraftedStoredNames) {
  Write("a.txt", "alpha");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "a.txt"}).status, 0);
  // Overwrites the stored name of the slot, counted from 0, in the folder file. Twelve bytes are
  // written whatever the string's length, so name must hold that many. A failed ASSERT in here
  // leaves only the lambda, not the test.
  const auto storeName = [&](long slot, const std::string& name) {
    const int fd = open(P("F.KVR").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, name.data(), 12, kFirstBlockOffset + kBlockLinkSize + slot * kSlotSize + kNameAt), 12);
    close(fd);
  };
  // The length is given because these names are byte fields, and the next one holds zero bytes
  // that would end a plain literal early. Four control characters, X and the blanks fill the eight
  // places of the name, so ____X.TXT is expected.
  storeName(0, std::string("\a\x1B\r\nX   TXT ", 12));
  storeName(1, std::string(" \0 \0 \0      ", 12));
  std::filesystem::create_directory(P("out"));
  const auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(P("out"))) all.push_back(e.path().filename().string());
    return all;
  };
  // The run works in out while its .out and .err files stay in the directory above, so names()
  // sees just what extract has written. The folder is given by its full path for the same reason.
  Outcome r = Kvr({"extract", P("F.KVR"), "1"}, "out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names(), std::vector<std::string>{"____X.TXT"});
  r = Kvr({"extract", P("F.KVR"), "2"}, "out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "?Stored name cannot be used - ID 2\n");
  EXPECT_EQ(names(), std::vector<std::string>{"____X.TXT"}) << "nothing written";
  // A name the user gives still takes the document.
  r = Kvr({"extract", P("F.KVR"), "2", "out/second.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(P("out/second.txt")), "alpha");
}

// A document filed from ARCHIVE1 comes only from a drive that holds ARCHIVE1:
// another disk may well hold a file of the same name.
TEST_F(KvrCommand, ExtractTakesAnExternalDocumentOnlyFromItsOwnVolume) {
  for (const char* vol : {"vol1/SUB", "vol2/SUB", "vol3/SUB"}) std::filesystem::create_directories(P(vol));
  Write("win.ini", "[Drives]\nA=" + dir_ + "/vol1\nB=" + dir_ + "/vol2\nE=" + dir_ + "/vol3\n[Labels]\nA=ARCHIVE1\nB=OTHER\n");
  Write("vol1/SUB/ext.txt", "on ARCHIVE1");
  Write("vol2/SUB/ext.txt", "on OTHER!!!");  // as long as the filed one
  Write("vol3/SUB/ext.txt", "on a disk without a label");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "vol1/SUB/ext.txt", "--external"}).status, 0);

  struct Case {
    const char* drive;
    const char* err;
  } wrong[] = {
      {"B", "?Volume ARCHIVE1 is not in drive B:\n"},
      {"e:", "?Volume ARCHIVE1 is not in drive E:\n"},  // no label at all
      {"q", "?Volume ARCHIVE1 is not in drive Q:\n"},   // no such drive
  };
  for (const Case& c : wrong) {
    const Outcome r = Kvr({"extract", "F.KVR", "1", "out.txt", "--drive", c.drive});
    EXPECT_EQ(r.status, 1) << c.drive;
    EXPECT_EQ(r.err, c.err) << c.drive;
    EXPECT_FALSE(std::filesystem::exists(P("out.txt"))) << c.drive;
  }
  // The label is compared as DOS compares it, without regard to case.
  Write("win.ini", "[Drives]\nA=" + dir_ + "/vol1\nB=" + dir_ + "/vol2\n[Labels]\nA=OTHER\nB=archive1\n");
  const Outcome found = Kvr({"extract", "F.KVR", "1", "found.txt"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Slurp(P("found.txt")), "on OTHER!!!") << "the drive that holds ARCHIVE1 now, found by kvr itself";
  const Outcome typed = Kvr({"extract", "F.KVR", "1", "typed.txt", "--drive", "b"});
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(Slurp(P("typed.txt")), "on OTHER!!!");
  // A disk of the same label whose file of that name is not the size filed
  // holds another file: nothing is copied from it.
  Write("vol2/SUB/ext.txt", "on a look-alike disk, another file altogether");
  for (const std::vector<std::string>& drive : {std::vector<std::string>{}, std::vector<std::string>{"--drive", "B"}}) {
    std::vector<std::string> args = {"extract", "F.KVR", "1", "alike.txt"};
    args.insert(args.end(), drive.begin(), drive.end());
    const Outcome alike = Kvr(args);
    EXPECT_EQ(alike.status, 1);
    EXPECT_EQ(alike.err, "?Volume ARCHIVE1 in drive B: holds another file ext.txt\n");
    EXPECT_FALSE(std::filesystem::exists(P("alike.txt")));
  }

  Write("win.ini", "[Drives]\nA=" + dir_ + "/vol1\n[Labels]\nA=OTHER\n");
  const Outcome nowhere = Kvr({"extract", "F.KVR", "1", "nowhere.txt"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("ARCHIVE1:\\SUB\\"), std::string::npos) << nowhere.err;
  EXPECT_FALSE(std::filesystem::exists(P("nowhere.txt")));
}

// The host's mounted disks as a mount table and udev's links give them.
TEST_F(KvrCommand, DrivesListsTheLettersTheirLabelsAndDirectories) {
  std::filesystem::create_directories(P("dev"));
  std::filesystem::create_directories(P("by-label"));
  std::filesystem::create_directories(P("vol"));
  Write("dev/sdb1", "");
  Write("dev/sdc1", "");
  // The label is found by way of the device: the link's name is the label and it leads to the
  // device that a line of the mount table names.
  std::filesystem::create_symlink("../dev/sdb1", P("by-label/ARCHIVE1"));
  std::filesystem::create_symlink("../dev/sdc1", P("by-label/TWELVECHARSXY"));
  // The kernel writes a space in a mount point as \040, which the listing has to turn back. The
  // tmpfs line belongs to no disk and gets no letter.
  Write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "90 22 8:17 / /media/ann/ARCHIVE1 rw - vfat " + P("dev/sdb1") + " rw\n"
                     "91 22 8:33 / /mnt/spare\\040disk rw - ext4 " + P("dev/sdc1") + " rw\n"
                     "92 22 0:50 / /mnt/ram rw - tmpfs tmpfs rw\n");
  // Copied into a string at once, because the setenv that follows may make the pointer from getenv
  // invalid.
  const std::string noTable = std::getenv("KVR_MOUNTINFO") != nullptr ? std::getenv("KVR_MOUNTINFO") : "";
  setenv("KVR_MOUNTINFO", P("mountinfo").c_str(), 1);
  setenv("KVR_BY_LABEL_DIR", P("by-label").c_str(), 1);
  Write("win.ini", "[Drives]\nA=" + dir_ + "/vol\nD=" + dir_ + "\n[Labels]\nA=FLOPPY\nC=SYSTEM\n");
  const Outcome r = Kvr({"drives"});
  // Put back directly after the run and before the first assertion, since a failed ASSERT leaves
  // the test and the next ones would see this mount table.
  setenv("KVR_MOUNTINFO", noTable.c_str(), 1);  // back to the suite's empty table
  unsetenv("KVR_BY_LABEL_DIR");
  ASSERT_EQ(r.status, 0) << r.err;
  // A: and D: come from the profile and C: is the host root, so the two disks take the next free
  // letters, E: and F:. A label has eight places and three more: of the 13 characters in
  // TWELVECHARSXY the first 11 remain, with a dot after the eighth.
  EXPECT_EQ(r.out, "A:  FLOPPY        " + dir_ + "/vol\n"
                   "C:  SYSTEM        /\n"
                   "D:                " + dir_ + "\n"
                   "E:  ARCHIVE1      /media/ann/ARCHIVE1\n"
                   "F:  TWELVECH.ARS  /mnt/spare disk\n");
  const Outcome help = Kvr({"drives", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kvr drives\n", 0), 0u) << help.out;
  EXPECT_EQ(Kvr({"drives", "extra"}).status, 2);
}

TEST_F(KvrCommand, ExtractLaunchesTheProgramTheProfileNames) {
  // The script writes its first argument into a file named after that argument with .opened added,
  // so the test can see both that it ran and what it was given.
  Write("opener", "#!/bin/sh\nprintf '%s' \"$1\" > \"$1.opened\"\n");
  // A file made by an ofstream has no execute permission, and without it the script could not be
  // started.
  ASSERT_EQ(chmod(P("opener").c_str(), 0755), 0);
  Write("win.ini", "[Extensions]\ntxt=" + P("opener") + " ^.txt\n");
  Write("a.txt", "alpha");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  ASSERT_EQ(Kvr({"extract", "F.KVR", "1", "b.txt", "--launch"}).status, 0);
  // The program runs on its own: wait for what it writes.
  for (int i = 0; i < 500 && Slurp(P("b.txt.opened")).empty(); ++i) usleep(10000);
  EXPECT_EQ(Slurp(P("b.txt.opened")), P("b.txt")) << "the document arrives as its host path";
}

TEST_F(KvrCommand, SearchPrintsTheHitsAndExitsAsGrepDoes) {
  Write("win.ini", "[KVR]\nSETTINGS=1\n[Labels]\nC=SYSTEM\n");
  Write("a.txt", "The east Fence\r\nis sound.\r\n");
  Write("b.txt", "boundary\tstones checked\r\nlast line");
  Write("c.txt", "fence on the external volume");
  Write("d.txt", "fence, deleted");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "--to", "Marta Quill", "--subject", "Survey"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "b.txt", "--to", "Jonas Everly"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "c.txt", "--external", "--to", "Parish Council"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "d.txt", "--to", "Marta Quill"}).status, 0);
  ASSERT_EQ(Kvr({"delete", "F.KVR", "4"}).status, 0);
  const std::string before = Slurp(P("F.KVR"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      // The settings word shows the ID column alone.
      {{"fence"}, 0, "       1\n"},
      {{"FENCE", "--case"}, 1, ""},
      {{"Fence", "--case"}, 0, "       1\n"},
      {{"boundarystones"}, 0, "       2\n"},
      {{"stoneschecked"}, 1, ""},
      {{"last line"}, 0, "       2\n"},
      {{"marta", "--no-index"}, 1, ""},
      {{"marta", "--no-text"}, 0, "       1\n"},
      {{"parish", "--no-text"}, 0, "       3\n"},
      {{"external", "--no-index"}, 1, ""},
      {{""}, 0, "       1\n       2\n       3\n"},
      {{"", "--no-index", "--index"}, 0, "       1\n       2\n       3\n"},
      {{"", "--no-index", "--no-text"}, 1, ""},
      {{"txt", "--no-text", "--columns", "id,name"}, 0, "       1 a       txt \n       2 b       txt \n       3 c       txt \n"},
      {{"a.txt", "--no-text"}, 1, ""},
      {{"--", "-x"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", "F.KVR"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Kvr(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  struct Failure {
    std::vector<std::string> args;
    std::string message;
  } failures[] = {
      {{"search", "F.KVR"}, "?kvr search takes a folder and a pattern"},
      {{"search", "NOPE.KVR", "x"}, "?Open failed for file NOPE.KVR"},
      {{"search", "F.KVR", std::string(120, 'x')}, "?Pattern longer than 119 characters"},
      {{"search", "F.KVR", "x", "--columns", "colour"}, "?Unknown columns colour"},
      {{"search", "F.KVR", "x", "--bogus"}, "?Unknown option --bogus"},
      {{"search", "F.KVR", "\xE2\x82\xAC\xFF"}, "?Pattern is not text in the locale's encoding"},
      {{"search", "F.KVR", std::string(60, 'x') + std::string(60, ' ') + "\xD0\xB6"}, "?Pattern longer than 119 characters"},
  };
  for (const Failure& f : failures) {
    const Outcome r = Kvr(f.args);
    EXPECT_EQ(r.status, 2) << f.message;
    EXPECT_EQ(r.out, "") << f.message;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Kvr({"search", "F.KVR", std::string(119, 'x')}).status, 1) << "119 characters are a pattern";
  EXPECT_EQ(Kvr({"search", "F.KVR", "\xE2\x82\xAC"}).status, 1) << "the euro sign has a Windows-1252 form";
  EXPECT_EQ(Kvr({"search", "F.KVR", "\xE2\x98\x83"}).status, 1) << "a snowman is a pattern, though no folder stores one";
  std::string cyrillic;
  for (int i = 0; i < 119; ++i) cyrillic += "\xD0\xB6";
  EXPECT_EQ(Kvr({"search", "F.KVR", cyrillic}).status, 1) << "119 characters, not bytes";
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

TEST_F(KvrCommand, UsageErrorsExit2AndOtherFailuresKeepTheirStatus) {
  Write("win.ini", "[KVR]\nSETTINGS=1\n");
  Write("a.txt", "fence");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  const std::string before = Slurp(P("F.KVR"));
  // Compared with the start of standard error only. For the search without a hit the message is
  // empty, and since an empty string begins any text, that case checks the status alone.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the start of standard error
  } cases[] = {
      {{}, 2, "Usage: kvr COMMAND"},
      {{"frobnicate"}, 2, "?Unknown command frobnicate"},
      {{"new"}, 2, "?kvr new takes one folder name"},
      {{"new", "G", "H"}, 2, "?kvr new takes one folder name"},
      {{"new", "G", "--bogus"}, 2, "?Unknown option --bogus"},
      {{"add", "F.KVR"}, 2, "?kvr add takes a folder and at least one file"},
      {{"add", "F.KVR", "a.txt", "--to"}, 2, "?Missing value for --to"},
      {{"add", "F.KVR", "a.txt", "--date", "2/30/93"}, 2, "?Bad date - 2/30/93"},
      {{"list"}, 2, "?kvr list takes one folder"},
      {{"list", "F.KVR", "--bogus"}, 2, "?Unknown option --bogus"},
      {{"list", "F.KVR", "--columns", "colour"}, 2, "?Unknown columns colour"},
      {{"delete", "F.KVR"}, 2, "?kvr delete takes a folder and a Document ID"},
      {{"delete", "F.KVR", "1", "2"}, 2, "?kvr delete takes a folder and a Document ID"},
      {{"check"}, 2, "?kvr check takes one folder"},
      {{"check", "F.KVR", "--fix"}, 2, "?Unknown option --fix"},
      {{"view", "F.KVR"}, 2, "?kvr view takes a folder and a Document ID"},
      {{"view", "F.KVR", "1", "--width", "0"}, 2, "?Line width must be 1 to 1023 - 0"},
      {{"view", "F.KVR", "1", "--width"}, 2, "?Missing value for --width"},
      {{"extract", "F.KVR"}, 2, "?kvr extract takes a folder, a Document ID and a target"},
      {{"extract", "F.KVR", "1", "t1", "t2"}, 2, "?kvr extract takes a folder, a Document ID and a target"},
      {{"extract", "F.KVR", "1", "t1", "--drive", "1"}, 2, "Drive letters must be A - Z"},
      {{"search", "F.KVR"}, 2, "?kvr search takes a folder and a pattern"},
      {{"search", "F.KVR", "x", "--bogus"}, 2, "?Unknown option --bogus"},
      {{"print"}, 2, "?kvr print takes one folder"},
      {{"print", "F.KVR", "--pdf", "x.pdf", "--printer", "Office"}, 2, "?kvr print takes --pdf or --printer, not both"},
      {{"print", "F.KVR", "--pdf", ""}, 2, "?kvr print --pdf takes a file name"},
      {{"print", "F.KVR", "--pdf", "x.pdf", "--paper", "B5"}, 2, "?kvr print --paper takes A4, Letter or Legal"},
      {{"drives", "extra"}, 2, "?kvr drives takes no arguments"},
      // Not the command line's fault: these keep their own statuses.
      {{"list", "NOPE.KVR"}, 1, "?Open failed for file NOPE.KVR"},
      {{"delete", "F.KVR", "9"}, 1, "?No document 9 in F.KVR"},
      {{"view", "F.KVR", "9"}, 1, "?No document 9 in F.KVR"},
      {{"extract", "F.KVR", "9", "t1"}, 1, "?No document 9 in F.KVR"},
      {{"add", "F.KVR", "\xFF.txt"}, 1, "?Name cannot be used - "},
      {{"search", "F.KVR", "nothing"}, 1, ""},
      {{"search", "NOPE.KVR", "x"}, 2, "?Open failed for file NOPE.KVR"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("kvr" + line);
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
  // These are the names of folders, targets and PDF files used in the refused commands. None may
  // exist, so the arguments are judged before anything is created.
  for (const char* made : {"G.KVR", "H.KVR", "t1", "t2", "x.pdf"}) EXPECT_FALSE(std::filesystem::exists(P(made))) << made;
}

TEST_F(KvrCommand, AWriteErrorOnStandardOutputIsReportedAndFails) {
  Write("win.ini", "[KVR]\nSETTINGS=1\n");
  Write("a.txt", "fence");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 1},         {{"--version"}, 1},
      {{"list", "--help"}, 1}, {{"list", "F.KVR"}, 1},
      {{"view", "F.KVR", "1"}, 1}, {{"fields", "a.txt"}, 1},
      // Its 1 says "nothing found": a failure is 2.
      {{"search", "F.KVR", "fence"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const Outcome r = Kvr(c.args, "", "/dev/full");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "?Write error on standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    // The same command with room for its output succeeds.
    EXPECT_EQ(Kvr(c.args).status, 0);
  }
}

}  // namespace

// A user files a PDF, a .docx, an .odt and a saved mail: each gives its own
// fields, View shows its text, and Search finds a word from the PDF's middle.
TEST_F(KvrCommand, TodaysDocumentsGiveTheirFieldsTextAndHits) {
  kvr::fixtures::PdfSpec pdf;
  pdf.title = "Quarterly report";
  pdf.author = "Dana Whitcombe";
  // The literal is split in front of the e, which would otherwise be read as another digit of the
  // hex escape before it.
  pdf.subject = "Gr\xC3\xBC\xC3\x9F" "e from Harrow";
  pdf.pages = {{"Page one."}, {"The middle page names a zebrafinch."}, {"The end."}};
  Write("report.pdf", kvr::fixtures::MakePdf(pdf));
  Write("notes.docx", kvr::fixtures::MakeDocx("Site notes", "Marta Quill", "East fence",
                                              "<w:p><w:r><w:t>Stones 14 to 22.</w:t></w:r></w:p>"));
  Write("plan.odt", kvr::fixtures::MakeOdt("<dc:title>Plan</dc:title><meta:initial-creator>Jonas</meta:initial-creator>",
                                           "<text:p>North side</text:p>"));
  // A mail with encoded words in two character sets, a subject that goes on in an indented second
  // line, and a base64 body. The fields must come out decoded and the subject joined to one line.
  Write("mail.eml",
        "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>\nTo: Marta <m@example.org>\n"
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n and more\nDate: Fri, 04 Jun 1993 12:00:00 +0000\n"
        "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n"
        "RGllIFN0cmHDn2UgaXN0IGZlcnRpZy4K\n");

  Outcome r = Kvr({"fields", "report.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A PDF's title goes to To, its author to From and its subject to Subject. The comparison stops
  // at the date, whose value this test leaves open.
  EXPECT_EQ(r.out.substr(0, r.out.find("Date: ")),
            "Reader: pdf\nTo: Quarterly report\nFrom: Dana Whitcombe\nSubject: Gr\xC3\xBC\xC3\x9F" "e from Harrow\n");
  EXPECT_EQ(r.err, "") << "poppler's own messages stay out of kvr's";
  r = Kvr({"fields", "mail.eml"});
  // To is cut to 20 characters and loses its closing bracket. From has exactly 20 and stays whole,
  // although the accented letter makes it 21 bytes in UTF-8: the limit counts characters, not
  // bytes.
  EXPECT_EQ(r.out, "Reader: mail\nTo: Marta <m@example.org\nFrom: J\xC3\xB6rg <j@example.org>\n"
                   "Subject: Gr\xC3\xBC\xC3\x9F" "e and more\nDate: 6/4/93\n");
  r = Kvr({"fields", "mail.txt"});
  EXPECT_NE(r.status, 0) << "a file that is not there";
  EXPECT_NE(r.err.find("?"), std::string::npos) << r.err;

  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  r = Kvr({"add", "F.KVR", "report.pdf", "notes.docx", "plan.odt", "mail.eml", "--date", "1/2/93"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kvr({"list", "F.KVR", "--columns", "id,to,from,subject"});
  EXPECT_NE(r.out.find("Quarterly report     Dana Whitcombe       Gr\xC3\xBC\xC3\x9F" "e from Harrow"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Site notes           Marta Quill          East fence"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Plan                 Jonas"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Marta <m@example.org J\xC3\xB6rg <j@example.org> Gr\xC3\xBC\xC3\x9F" "e and more"), std::string::npos) << r.out;

  r = Kvr({"search", "F.KVR", "zebrafinch", "--columns", "id"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "       1\n");
  r = Kvr({"search", "F.KVR", "ist fertig", "--columns", "id"});
  EXPECT_EQ(r.out, "       4\n") << "the mail's base64 body is searched decoded";
  r = Kvr({"view", "F.KVR", "1"});
  EXPECT_EQ(r.out, "Page one.\nThe middle page names a zebrafinch.\nThe end.\n");
  r = Kvr({"view", "F.KVR", "3"});
  EXPECT_EQ(r.out, "North side\n");

  // XDG_CACHE_HOME has to be set for the test run, since a string cannot be made from a null
  // pointer. The directory was made by the reading commands above.
  const std::string cache = std::string(std::getenv("XDG_CACHE_HOME")) + "/kavrel";
  EXPECT_TRUE(std::filesystem::exists(cache));
  r = Kvr({"cache", "--clear"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(cache));
  // The same hit with the cache gone: it only saves work, and the search reads the documents
  // again.
  EXPECT_EQ(Kvr({"search", "F.KVR", "zebrafinch", "--columns", "id"}).out, "       1\n");
  EXPECT_NE(Kvr({"cache"}).status, 0);
  EXPECT_EQ(Kvr({"cache", "--clear"}).status, 0);
}

namespace {

// ICU is loaded by the first Unicode text or pattern, not with kvr: listing,
// viewing and extracting an ASCII text start and end without it; a search,
// which folds its pattern, loads it; and an ICU without its functions ends
// such a command with the reason, leaving the folder as it was.
TEST_F(KvrCommand, IcuIsLoadedByTheFirstTextThatNeedsIt) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("a.txt", "To: Ann Archer\r\n\r\nhazel grove\r\n");
  Write("b.txt", "To: Bea\r\n\r\nDie Stra\xC3\x9F" "e am Hasel\r\n");
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "b.txt"}).status, 0);
  const std::string before = Slurp(P("F.KVR"));
  setenv("LD_DEBUG", "libs", 1);
  const std::vector<std::vector<std::string>> plain = {
      {"--version"}, {"list", "F.KVR"}, {"view", "F.KVR", "1"}, {"extract", "F.KVR", "1", "out.txt"}};
  for (const auto& args : plain) {
    const Outcome r = Kvr(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << args[0] << ": the loader said nothing";
    EXPECT_EQ(r.err.find("libicuuc"), std::string::npos) << args[0] << " loads ICU";
  }
  const Outcome found = Kvr({"search", "F.KVR", "STRASSE", "--columns", "id"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.err.find("libicuuc"), std::string::npos) << "a search folds its pattern with ICU";
  EXPECT_EQ(found.out, "       2\n") << "ß folds to ss";
  EXPECT_EQ(Slurp(P("out.txt")), Slurp(P("a.txt")));

  setenv("LD_LIBRARY_PATH", KVR_EMPTY_LIBICUUC_DIR, 1);
  const Outcome without = Kvr({"search", "F.KVR", "STRASSE", "--columns", "id"});
  const Outcome listed = Kvr({"list", "F.KVR", "--columns", "id,to"});
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.out, "");
  EXPECT_NE(without.err.find("Unicode text cannot be handled"), std::string::npos) << without.err;
  EXPECT_NE(without.err.find("u_isUWhiteSpace"), std::string::npos) << "names what is missing: " << without.err;
  EXPECT_EQ(listed.status, 0) << "a command that needs no ICU goes on: " << listed.err;
  EXPECT_NE(listed.out.find("Ann Archer"), std::string::npos) << listed.out;
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

// libmount and libblkid are loaded by the first look at the mount table, not
// with kvr: a command that maps no path starts without them (the dynamic
// loader tells, LD_DEBUG=libs), one that does finds the volumes as before,
// and a libmount without the functions kvr calls is said on standard error
// while the profile's letters still work.
TEST_F(KvrCommand, TheVolumeLibrariesAreLoadedWhenTheMountTableIsFirstRead) {
  std::filesystem::create_directories(P("by-label"));
  Write("sdb1", "");
  std::filesystem::create_symlink("../sdb1", P("by-label/ARCHIVE1"));
  Write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "90 22 8:17 / /media/ann/ARCHIVE1 rw - vfat " + P("sdb1") + " rw\n");
  Write("win.ini", "[Drives]\nA=" + dir_ + "\n[Labels]\nA=FLOPPY\n");
  const std::string noTable = std::getenv("KVR_MOUNTINFO") != nullptr ? std::getenv("KVR_MOUNTINFO") : "";
  setenv("KVR_MOUNTINFO", P("mountinfo").c_str(), 1);
  setenv("KVR_BY_LABEL_DIR", P("by-label").c_str(), 1);
  const std::string drives = "A:  FLOPPY        " + dir_ + "\n"
                             "C:                /\n"
                             "D:  ARCHIVE1      /media/ann/ARCHIVE1\n";

  setenv("LD_DEBUG", "libs", 1);
  const Outcome version = Kvr({"--version"});
  const Outcome listed = Kvr({"drives"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.err.find("libstdc++"), std::string::npos) << "the loader said nothing";
  for (const char* library : {"libmount", "libblkid", "libxxhash"}) {
    EXPECT_EQ(version.err.find(library), std::string::npos) << library << " loaded by kvr --version";
  }
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.err.find("libmount.so.1"), std::string::npos) << "kvr drives reads the table through libmount";
  EXPECT_EQ(listed.out, drives);

  // The host's own table: a folder no mounted file system holds is opened
  // without it, one that may be is not.
  setenv("KVR_MOUNTINFO", "/proc/self/mountinfo", 1);
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  setenv("LD_DEBUG", "libs", 1);
  const Outcome folder = Kvr({"list", "F.KVR"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(folder.status, 0) << folder.err;
  bool mountedAbove = false;
  std::istringstream kernelTable(Slurp("/proc/self/mountinfo"));
  for (std::string line; std::getline(kernelTable, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    if (mountPoint != "/" && (dir_ == mountPoint || dir_.rfind(mountPoint + "/", 0) == 0)) mountedAbove = true;
  }
  EXPECT_EQ(folder.err.find("libmount.so.1") != std::string::npos, mountedAbove)
      << (mountedAbove ? "a file system is mounted above " : "nothing is mounted above ") << dir_;
  setenv("KVR_MOUNTINFO", P("mountinfo").c_str(), 1);

  // A libmount.so.1 found first that lacks every function kvr calls.
  setenv("LD_LIBRARY_PATH", KVR_EMPTY_LIBMOUNT_DIR, 1);
  const Outcome without = Kvr({"drives"});
  const Outcome again = Kvr({"drives"});
  unsetenv("LD_LIBRARY_PATH");
  setenv("KVR_MOUNTINFO", noTable.c_str(), 1);  // back to the suite's empty table
  unsetenv("KVR_BY_LABEL_DIR");
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.out, "A:  FLOPPY        " + dir_ + "\nC:                /\n") << "no volume, the profile's letters";
  EXPECT_NE(without.err.find("the mounted volumes cannot be read"), std::string::npos) << without.err;
  EXPECT_NE(without.err.find("mnt_new_table"), std::string::npos) << "names what is missing: " << without.err;
  EXPECT_EQ(without.err.find('\n'), without.err.size() - 1) << "said once: " << without.err;
  EXPECT_EQ(again.err, without.err);
}

}  // namespace

namespace {

// Only kvr print draws: every other command starts without loading a window
// system library, as the dynamic loader itself tells (LD_DEBUG=libs).
TEST_F(KvrCommand, OnlyPrintLoadsQt) {
  Write("note.txt", "To: Ann\r\n");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "note.txt"}).status, 0);
  // Set after the setup, so an assertion that fails there cannot leave it behind. The loader
  // writes its trace to standard error, which is why these runs do not expect r.err to be empty.
  setenv("LD_DEBUG", "libs", 1);
  const std::vector<std::vector<std::string>> plain = {
      {"--version"}, {"list", "F.KVR"}, {"check", "F.KVR"}, {"add", "F.KVR", "note.txt"}, {"view", "F.KVR", "1"}};
  for (const auto& args : plain) {
    const Outcome r = Kvr(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // Guards the check that follows: without a trace, the absence of libQt6 would prove nothing.
    EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << args[0] << ": the loader said nothing";
    EXPECT_EQ(r.err.find("libQt6"), std::string::npos) << args[0];
  }
  const Outcome printed = Kvr({"print", "F.KVR", "--pdf", P("index.pdf")});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(printed.status, 0) << printed.err;
  // The trace of the program that kvr starts arrives in the same file, because a child inherits
  // both the variable and standard error.
  EXPECT_NE(printed.err.find("libQt6Gui"), std::string::npos) << "kvr print runs the program that draws";
  EXPECT_TRUE(std::filesystem::exists(P("index.pdf")));
}

}  // namespace

namespace {

// The reader libraries are loaded by a command that reads a document, and by
// no other: kvr list starts as fast as the process can.
TEST_F(KvrCommand, OnlyReadingDocumentsLoadsTheReaders) {
  kvr::fixtures::PdfSpec pdf;
  pdf.title = "Loaded report";
  pdf.author = "Dana Whitcombe";
  pdf.pages = {{"Page one."}};
  Write("report.pdf", kvr::fixtures::MakePdf(pdf));
  Write("note.txt", "To: Ann\r\n");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "note.txt"}).status, 0);
  setenv("LD_DEBUG", "libs", 1);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"list", "F.KVR"}, {"check", "F.KVR"}}) {
    const Outcome r = Kvr(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << args[0] << ": the loader said nothing";
    EXPECT_EQ(r.err.find("libpoppler"), std::string::npos) << args[0];
    EXPECT_EQ(r.err.find("libgmime"), std::string::npos) << args[0];
    EXPECT_EQ(r.err.find("kvr_document_readers"), std::string::npos) << args[0];
  }
  const Outcome fields = Kvr({"fields", "report.pdf"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Reader: pdf\nTo: Loaded report\nFrom: Dana Whitcombe\n"), std::string::npos) << fields.out;
  // The PDF alone needs no mail library, yet both names appear: the readers come together in one
  // module, loaded when the first document is read.
  EXPECT_NE(fields.err.find("libpoppler"), std::string::npos) << "kvr fields loads the readers";
  EXPECT_NE(fields.err.find("libgmime"), std::string::npos);
}

// kvr add ends with the texts of the documents it filed kept, so that the
// first search reads no document; a note is not kept, being its own text.
TEST_F(KvrCommand, AddKeepsTheTextsOfWhatItFiled) {
  namespace fs = std::filesystem;
  const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / "kavrel";
  auto entries = [&] {
    std::error_code error;
    size_t count = 0;
    for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
  };
  std::vector<std::string> args = {"add", "F.KVR"};
  for (int i = 1; i <= 12; ++i) {
    kvr::fixtures::PdfSpec pdf;
    pdf.title = "Report " + std::to_string(i);
    pdf.pages = {{"Walked fence number " + std::to_string(i) + " today."}};
    Write("report" + std::to_string(i) + ".pdf", kvr::fixtures::MakePdf(pdf));
    args.push_back(P("report" + std::to_string(i) + ".pdf"));
  }
  Write("note.txt", "To: Ann\r\nWalked fence number 13 today.\r\n");
  args.push_back(P("note.txt"));
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const size_t before = entries();
  // kvr on two cores: a confined read per core could run past its time
  // limit on a busy machine or under the sanitizers, and is then not kept.
  cpu_set_t all, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const Outcome added = Kvr(args);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(entries() - before, 12u);
  // Every text is kept: the search reads none, and loads no reader.
  setenv("LD_DEBUG", "libs", 1);
  const Outcome found = Kvr({"search", "F.KVR", "fence number 1", "--columns", "id"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(found.out, "       1\n      10\n      11\n      12\n      13\n") << found.err;
  EXPECT_NE(found.err.find("libstdc++"), std::string::npos) << "the loader said nothing";
  EXPECT_EQ(found.err.find("libpoppler"), std::string::npos);
  EXPECT_EQ(entries() - before, 12u) << "the search found every text kept";
}

// A kvr without the readers' module (a copy outside its build tree, with no
// libexec/kavrel beside it) reads no document, and says nothing of it: a PDF is
// read as any other file.
TEST_F(KvrCommand, WithoutTheReadersModuleADocumentIsNotRead) {
  WritePdfAndCopyKvr("Unread report");
  const Outcome alone = Kvr({"fields", "report.pdf"});
  binary_ = KVR_BINARY;
  ExpectReadAsPlainFile(alone);
  // The same file through the built program shows that the PDF itself is readable, so the plain
  // result before came from the copy having no module.
  const Outcome built = Kvr({"fields", "report.pdf"});
  EXPECT_NE(built.out.find("Reader: pdf\nTo: Unread report\n"), std::string::npos) << built.out;
}

// The module beside the program is the one taken, unless it was built for
// another interface: then it is refused, and no document is read.
// A kvr that cannot load its readers (a copied binary) reads every document
// as stored and keeps nothing of it: the real kvr then finds the words.
TEST_F(KvrCommand, AKvrWithoutItsReadersLeavesTheCacheToOneWithThem) {
  WritePdfAndCopyKvr("Cached report");
  setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  ASSERT_EQ(Kvr({"add", "F.KVR", "report.pdf", "--to", "t", "--from", "f", "--subject", "s"}).status, 0);
  const Outcome without = Kvr({"search", "F.KVR", "Page one"});
  EXPECT_EQ(without.status, 1) << without.err;
  EXPECT_EQ(without.err, "");
  binary_ = KVR_BINARY;
  const Outcome with = Kvr({"search", "F.KVR", "Page one"});
  EXPECT_EQ(with.status, 0) << with.err;
  unsetenv("XDG_CACHE_HOME");
}

// A reader runs confined: whatever a document makes it try, it can make no
// file, open no socket, write nowhere but its answer and delete nothing. The
// probe in place of the readers tries each and says what came of it.
TEST_F(KvrCommand, AReaderCanNeitherWriteNorConnectNorDelete) {
  WritePdfAndCopyKvr("unused");
  namespace fs = std::filesystem;
  fs::copy_file(KVR_PROBING_READERS_MODULE, P("usr/bin/") + fs::path(KVR_READERS_MODULE).filename().string());
  Write("victim.txt", "kept");
  for (const std::string& target : {P("made.txt"), P("victim.txt")}) {
    SCOPED_TRACE(target);
    Write("probe.pdf", "%PDF-" + target);
    const Outcome r = Kvr({"fields", "probe.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Under the address sanitizer, whose runtime needs them, writes to the
    // descriptors a reader has are left open.
    const std::string written = kUnderAddressSanitizer ? "stderr=done" : "stderr=refused";
    EXPECT_NE(r.out.find("To: create=refused\nFrom: socket=refused\nSubject: " + written + " unlink=refused\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, kUnderAddressSanitizer ? "x" : "");
  }
  EXPECT_FALSE(fs::exists(P("made.txt")));
  EXPECT_EQ(Slurp(P("victim.txt")), "kept");
  binary_ = KVR_BINARY;
}

// The processes that read for kvr end with it: none is left for anyone to
// reap (the test takes kvr's orphans, as a service manager would).
TEST_F(KvrCommand, ReadingLeavesNoProcessBehindKvr) {
  WritePdfAndCopyKvr("Left report");
  binary_ = KVR_BINARY;
  setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const Outcome fields = Kvr({"fields", "report.pdf"});
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const Outcome add = Kvr({"add", "F.KVR", "report.pdf"});
  const Outcome search = Kvr({"search", "F.KVR", "Page one"});
  std::vector<std::string> left;
  for (const kvr::testing::ProcessState& p : kvr::testing::Processes()) {
    if (p.parent == getpid()) left.push_back(std::to_string(p.pid) + " (" + p.name + ") " + p.state);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  unsetenv("XDG_CACHE_HOME");
  EXPECT_NE(fields.out.find("Reader: pdf\nTo: Left report\n"), std::string::npos) << fields.out;
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A reader that closes its answer's pipe and then waits, using no CPU time,
// is still stopped at the wall clock: kvr does not wait on it for ever.
TEST_F(KvrCommand, AReaderThatClosesItsAnswerAndWaitsIsStoppedAtTheWallClock) {
  WritePdfAndCopyKvr("unused");
  namespace fs = std::filesystem;
  fs::copy_file(KVR_PROBING_READERS_MODULE, P("usr/bin/") + fs::path(KVR_READERS_MODULE).filename().string());
  Write("probe.pdf", "%PDF-close-and-wait");
  const Outcome r = Kvr({"fields", "probe.pdf"});
  binary_ = KVR_BINARY;
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.status, 0) << r.err;
  // Not read: the file's own bytes give its fields.
  EXPECT_NE(r.out.find("Reader: plain-text"), std::string::npos) << r.out;
}

// The module beside the program is the one taken, unless it was built for
// another interface: then it is refused, and no document is read.
TEST_F(KvrCommand, TheReadersModuleBesideKvrIsTakenAndAStaleOneRefused) {
  WritePdfAndCopyKvr("Beside report");
  namespace fs = std::filesystem;
  const std::string beside = P("usr/bin/") + fs::path(KVR_READERS_MODULE).filename().string();
  // The stale module is copied under the current one's file name, so it lies exactly where kvr
  // looks first and can be turned down only for what it is, not for what it is called.
  fs::copy_file(KVR_STALE_READERS_MODULE, beside);
  const Outcome stale = Kvr({"fields", "report.pdf"});
  // copy_file refuses an existing target unless told otherwise. Replacing the file between two
  // runs of the same copy leaves the module as the only difference between them.
  fs::copy_file(KVR_READERS_MODULE, beside, fs::copy_options::overwrite_existing);
  const Outcome current = Kvr({"fields", "report.pdf"});
  binary_ = KVR_BINARY;
  ExpectReadAsPlainFile(stale);
  EXPECT_EQ(stale.out.find("Stale module"), std::string::npos) << stale.out;
  EXPECT_EQ(current.status, 0) << current.err;
  EXPECT_NE(current.out.find("Reader: pdf\nTo: Beside report\n"), std::string::npos) << current.out;
}

}  // namespace
