#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "local_time.h"
#include "platform/test_support.h"
#include "platform/volumes.h"
#include "scratch_env.h"

namespace {

using kvr::scratch::ScopedEnv;
namespace fs = std::filesystem;
namespace dos = kvr::dos;

// Drives: C is the host root, A a removable disk, D and E nested directories
// under the scratch directory (E inside D, for the longest match).
class DosTest : public kvr::scratch::ScratchTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the directories and the profile below are placed in its
    // scratch directory.
    ScratchTest::SetUp();
    fs::create_directories(Under("d/e/sub"));
    // A is given with a trailing slash and d in lower case. DriveDirectories expects the slash to
    // be dropped and the letter to be found as D.
    WriteProfile("[Drives]\nA=/media/ann/ARCHIVE1/\nd=" + Under("d") + "\nE=" + Under("d/e") + "\n");
  }
  // The rest is appended as it stands, so it must be empty or begin with a slash: D("/f.txt")
  // names a file in the directory, D("f.txt") would name a sibling of it.
  std::string D(const std::string& rest) const { return Under("d") + rest; }
  std::string E(const std::string& rest) const { return Under("d/e") + rest; }
};

// C has no entry in the profile and still maps to the host root. An unmapped letter and a
// character that is no letter both give an empty string, which callers can use as the test for "no
// such drive".
TEST_F(DosTest, DriveDirectories) {
  EXPECT_EQ(dos::DriveDirectory('C'), "/");
  EXPECT_EQ(dos::DriveDirectory('a'), "/media/ann/ARCHIVE1");
  EXPECT_EQ(dos::DriveDirectory('D'), Under("d"));
  EXPECT_EQ(dos::DriveDirectory('B'), "");
  EXPECT_EQ(dos::DriveDirectory('?'), "");
}

// The result never depends on whether the file exists, and a trailing separator is dropped except
// at the root. Names are converted from Windows-1252 to UTF-8: the single byte C9 in the résumé
// case becomes the pair C3 89. For A:\..\..\etc\passwd both ".." are absorbed at the root of A, so
// the result stays below the directory of that drive.
TEST_F(DosTest, AbsoluteDosNamesBecomeHostPaths) {
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {"C:\\home\\ann\\mail.txt", "/home/ann/mail.txt"},
      {"c:/home/ann//mail.txt", "/home/ann/mail.txt"},
      {"C:\\", "/"},
      {"C:\\home\\ann\\", "/home/ann"},
      {"A:\\LETTERS\\X.DOC", "/media/ann/ARCHIVE1/LETTERS/X.DOC"},
      {"A:X.DOC", "/media/ann/ARCHIVE1/X.DOC"},                       // A is not the current drive
      {"A:\\..\\..\\etc\\passwd", "/media/ann/ARCHIVE1/etc/passwd"},  // ".." stops at the drive's root
      {"C:\\DOCS\\.\\OLD\\..\\NEW.TXT", "/DOCS/NEW.TXT"},
      {"D:\\REPORT.TXT", Under("d/REPORT.TXT")},
      {"E:\\", Under("d/e")},
      {"B:\\X.DOC", ""},  // unmapped
      {"C:\\R\xC9SUM\xC9.TXT", "/R\xC3\x89SUM\xC3\x89.TXT"},
      {"D:\\LETTERS\\README.", Under("d/LETTERS/README")},  // DOS drops a name's final dot
      {"C:\\OLD.\\A.B.", "/OLD/A.B"},
      {"C:\\A\\..\\B\\.", "/B"},
      {"/tmp/README.", "/tmp/README."},  // a host path keeps its name as it stands
      {"/tmp/a b/c.kvr", "/tmp/a b/c.kvr"},           // a host path
      {"/home/ann\\MAIL.KVR", "/home/ann/MAIL.KVR"},  // a host directory joined the DOS way
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::ToHost(c.dos.c_str()), c.host) << c.dos;
}

TEST_F(DosTest, RelativeNamesStartFromTheCurrentDirectory) {
  // This directory lies below C, D and E at once. The deepest mapping makes E the current drive
  // and \sub its current directory, and the cases without a drive letter build on that.
  ASSERT_EQ(chdir(E("/sub").c_str()), 0);
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {"x.txt", E("/sub/x.txt")},
      {"README.", E("/sub/README")},
      {"..\\y.txt", E("/y.txt")},
      {"..\\..\\..\\z.txt", E("/z.txt")},  // the root of E holds
      {"\\z.txt", E("/z.txt")},            // root of the current drive
      {"E:w.txt", E("/sub/w.txt")},        // the current drive's directory
      {"D:w.txt", D("/w.txt")},            // another drive's root
      {"C:w.txt", "/w.txt"},
      {"E:", E("/sub")},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::ToHost(c.dos.c_str()), c.host) << c.dos;
}

TEST_F(DosTest, HostPathsTakeTheClosestDrive) {
  // The relative case report.txt is resolved against this directory and so comes out on D.
  ASSERT_EQ(chdir(D("").c_str()), 0);
  struct Case {
    std::string host;
    std::string dos;
  } cases[] = {
      {"/", "C:\\"},
      {"/home/ann/mail.txt", "C:\\home\\ann\\mail.txt"},
      {"/media/ann/ARCHIVE1", "A:\\"},
      {"/media/ann/ARCHIVE1/LETTERS/X.DOC", "A:\\LETTERS\\X.DOC"},
      {"/media/ann/ARCHIVE10/X.DOC", "C:\\media\\ann\\ARCHIVE10\\X.DOC"},  // whole components only
      {D("/f.txt"), "D:\\f.txt"},
      {E("/sub/f.txt"), "E:\\sub\\f.txt"},  // E lies deeper than D
      {"report.txt", "D:\\report.txt"},     // relative to the current directory
      {"/home//ann/./old/../R\xC3\xA9sum\xC3\xA9.doc", "C:\\home\\ann\\R\xE9sum\xE9.doc"},
      {"", ""},
  };
  // The host path is tidied before the drive is chosen. In /home//ann/./old/../ the doubled slash
  // and the "." vanish and ".." cancels old, leaving /home/ann. The UTF-8 pair C3 A9 then becomes
  // the single byte E9.
  for (const Case& c : cases) EXPECT_EQ(dos::FromHost(c.host), c.dos) << c.host;
}

TEST_F(DosTest, ARemappedCLeavesTheRestOfTheHostOutside) {
  // Only C is mapped from here on. Its directory is not created by this test, since names are
  // translated without the drive's directory having to exist.
  WriteProfile("[Drives]\nC=" + Under("c") + "\n");
  EXPECT_EQ(dos::ToHost("C:\\X.TXT"), Under("c/X.TXT"));
  EXPECT_EQ(dos::FromHost(Under("c/X.TXT")), "C:\\X.TXT");
  EXPECT_EQ(dos::FromHost("/etc/passwd"), "");

  // Outside every drive a path has no DOS name: it is refused, never passed
  // on as it stands (the current drive's label would then describe it).
  const dos::OutsideName absolute = dos::TakeOutsideName("/etc/passwd", 128);
  EXPECT_EQ(absolute.refusal, dos::Refusal::NoDrive);
  EXPECT_EQ(absolute.message, "?No drive holds - /etc/passwd");
  EXPECT_EQ(absolute.dos, "");
  // A relative name looks harmless but stands for a file in the current directory. With that
  // directory on no drive, x.txt has to be refused just like an absolute path.
  fs::current_path(root_);  // the scratch directory lies outside C: now
  const dos::OutsideName relative = dos::TakeOutsideName("x.txt", 128);
  EXPECT_EQ(relative.refusal, dos::Refusal::NoDrive);
  EXPECT_EQ(relative.message, "?No drive holds - x.txt");
}

TEST_F(DosTest, NamesFromOutside) {
  // The current directory must lie on a drive, or the relative names below would be refused with
  // NoDrive.
  fs::current_path(D(""));
  struct Case {
    std::string outside;
    std::string dos;  // empty: refused
    dos::Refusal refusal;
    std::string message;
  } cases[] = {
      {"/home/ann/MAIL.KVR", "C:\\home\\ann\\MAIL.KVR", dos::Refusal::None, ""},
      {"/media/ann/ARCHIVE1/X.DOC", "A:\\X.DOC", dos::Refusal::None, ""},
      {"C:\\DOCS\\MAIL.KVR", "C:\\DOCS\\MAIL.KVR", dos::Refusal::None, ""},
      {"MAIL.KVR", "MAIL.KVR", dos::Refusal::None, ""},
      {"sub/MAIL.KVR", "sub/MAIL.KVR", dos::Refusal::None, ""},
      {"R\xC3\xA9sum\xC3\xA9.kvr", "R\xE9sum\xE9.kvr", dos::Refusal::None, ""},  // host text in the code page
      // Not valid UTF-8, and a character with no Windows-1252 form: either
      // would become "?" and name another file.
      {"\xFF.txt", "", dos::Refusal::CannotCarry, "?Name cannot be used - \xFF.txt"},
      {"/home/ann/\xCE\xA9.txt", "", dos::Refusal::CannotCarry, "?Name cannot be used - /home/ann/\xCE\xA9.txt"},
      {"C:\\\xCE\xA9.TXT", "", dos::Refusal::CannotCarry, "?Name cannot be used - C:\\\xCE\xA9.TXT"},
      // A backslash in a host name would be read as a separator.
      {"back\\slash.txt", "", dos::Refusal::CannotCarry, "?Name cannot be used - back\\slash.txt"},
      {"/home/ann/a\\b.txt", "", dos::Refusal::CannotCarry, "?Name cannot be used - /home/ann/a\\b.txt"},
      {"", "", dos::Refusal::CannotCarry, "?Name cannot be used - "},
      // A DOS name drops its final dot, so a host name ending in one would
      // come back as another file's name.
      {"/home/ann/notes.", "", dos::Refusal::CannotCarry, "?Name cannot be used - /home/ann/notes."},
      {"/home/ann/v2../x.txt", "", dos::Refusal::CannotCarry, "?Name cannot be used - /home/ann/v2../x.txt"},
      {"../x.txt", "../x.txt", dos::Refusal::None, ""},
      {"/home/ann/./x.txt", "C:\\home\\ann\\x.txt", dos::Refusal::None, ""},
  };
  // An absolute host path is rewritten with its drive letter, while a relative name keeps its form
  // and its slashes and only changes its encoding. The message repeats the outside bytes
  // unconverted, even those that are not valid UTF-8, so the user sees the name that was given.
  for (const Case& c : cases) {
    const dos::OutsideName taken = dos::TakeOutsideName(c.outside, 128);
    EXPECT_EQ(taken.refusal, c.refusal) << c.outside;
    EXPECT_EQ(taken.dos, c.dos) << c.outside;
    EXPECT_EQ(taken.message, c.message) << c.outside;
  }

  // The limit is a buffer size that includes the closing NUL: ABCD.KVR has 8 characters and needs
  // 9.
  EXPECT_EQ(dos::TakeOutsideName("ABCD.KVR", 9).dos, "ABCD.KVR") << "eight characters and the NUL fit";
  const dos::OutsideName tooLong = dos::TakeOutsideName("ABCD.KVR", 8);
  EXPECT_EQ(tooLong.refusal, dos::Refusal::TooLong);
  EXPECT_EQ(tooLong.message, "?Path too long - ABCD.KVR");
}

// A name accepted from outside must lead back to the same file. The accented one goes from C3 A9
// to E9 and back, so a loss in either conversion would show here.
TEST_F(DosTest, EveryHostPathTakenComesBackUnchanged) {
  for (const std::string& host : {D("/f.txt"), E("/sub/R\xC3\xA9sum\xC3\xA9.doc"), std::string("/home/ann/x y.txt"),
                                  std::string("/media/ann/ARCHIVE1/LETTERS/X.DOC")}) {
    const dos::OutsideName taken = dos::TakeOutsideName(host, 260);
    ASSERT_EQ(taken.refusal, dos::Refusal::None) << host;
    EXPECT_EQ(dos::ToHost(taken.dos.c_str()), host);
  }
}

// Another process writes the profile: the table this process keeps must not outlive it.
bool WrittenByAnotherProcess(const std::string& path, const std::string& text, bool replace) {
  // A real second process is used so that nothing in this process can learn of the write except by
  // looking at the file.
  const pid_t child = fork();
  if (child == 0) {
    struct stat old;
    // The old time stamps must be read before the open below, which truncates the file when it is
    // rewritten in place.
    bool ok = stat(path.c_str(), &old) == 0;
    // A replacement is written beside the profile and renamed over it, which gives the path a new
    // inode. Without replace the same inode gets new contents.
    const std::string target = replace ? path + ".new" : path;
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = ok && fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Same size and time stamps as the old file: only its identity tells them apart.
    const timespec times[2] = {old.st_atim, old.st_mtim};
    // The stamps are set after the write, since writing would move the modification time again.
    ok = ok && (!replace || futimens(fd, times) == 0);
    ok = close(fd) == 0 && ok;
    ok = ok && (!replace || rename(target.c_str(), path.c_str()) == 0);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be printed twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // False also when fork failed (child is -1) or when the child was ended by a signal.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DosTest, AProfileChangedByAnotherProcessIsSeenByTheNextName) {
  const std::string drives = "[Drives]\nd=" + D("") + "\nE=" + E("") + "\n";
  // This first question makes the process read the profile before it changes. Without it the later
  // answers could come from a first read and would show nothing about a stale table.
  EXPECT_EQ(dos::DriveDirectory('F'), "");
  ASSERT_TRUE(WrittenByAnotherProcess(ProfilePath(), drives + "F=" + Under("f") + "\n", false));
  EXPECT_EQ(dos::DriveDirectory('F'), Under("f")) << "rewritten in place";
  EXPECT_EQ(dos::ToHost("F:\\X.TXT"), Under("f/X.TXT"));
  EXPECT_EQ(dos::FromHost(Under("f/X.TXT")), "F:\\X.TXT");

  // Only the letter differs between the F= and the G= line, so the new file has exactly the size
  // of the old one. With the time stamps copied too, a check of size and time alone would keep
  // answering for F.
  ASSERT_TRUE(WrittenByAnotherProcess(ProfilePath(), drives + "G=" + Under("f") + "\n", true));
  EXPECT_EQ(dos::DriveDirectory('G'), Under("f")) << "replaced by a file of the same size and time";
  EXPECT_EQ(dos::DriveDirectory('F'), "");
  EXPECT_EQ(dos::FromHost(Under("f/X.TXT")), "G:\\X.TXT");

  // Rewritten in place, again and again, to the same size: only the time
  // stamps tell the writes apart, and where the file system's clock is coarse
  // not even they.
  for (const char* dir : {"f1", "f2", "f3"}) {
    // The three directory names have equal length, so the size stays the same in each round.
    // Asking right after each write leaves the least time for the stamps to differ.
    kvr::scratch::WriteWholeFile(ProfilePath(), drives + "G=" + Under(dir) + "\n");
    EXPECT_EQ(dos::DriveDirectory('G'), Under(dir));
  }
  // G goes back to the directory f, which the check after the block expects.
  ASSERT_TRUE(WrittenByAnotherProcess(ProfilePath(), drives + "G=" + Under("f") + "\n", false));

  {
    kvr::scratch::WriteWholeFile(Under("other.ini"), "[Drives]\nH=" + Under("f") + "\n");
    // The override lasts until the end of the block. The table must follow the path of the profile
    // as well as its contents, or H would stay unknown here and G unknown afterwards.
    const ScopedEnv other("KVR_PROFILE", Under("other.ini").c_str());
    EXPECT_EQ(dos::DriveDirectory('H'), Under("f")) << "another profile";
    EXPECT_EQ(dos::DriveDirectory('G'), "");
  }
  EXPECT_EQ(dos::DriveDirectory('G'), Under("f")) << "the first profile again";
  ASSERT_EQ(std::remove(ProfilePath().c_str()), 0);
  EXPECT_EQ(dos::DriveDirectory('G'), "") << "no profile";
  // Without a profile C still falls back to the host root, so one drive is left.
  EXPECT_EQ(dos::DriveDirectory('C'), "/");
}

TEST_F(DosTest, CurrentDirectoryInDosForm) {
  ASSERT_EQ(chdir(E("/sub").c_str()), 0);
  char out[128];
  ASSERT_TRUE(dos::GetCurrentDirectory(out, sizeof out));
  EXPECT_STREQ(out, "E:\\sub");
  EXPECT_EQ(dos::CurrentDrive(), 'E');
  // E:\sub has 6 characters and needs 7 bytes with the NUL. A buffer that is one byte short gives
  // false and not a shortened path.
  char small[6];
  EXPECT_FALSE(dos::GetCurrentDirectory(small, sizeof small));

  ASSERT_EQ(dos::SetCurrentDirectory("D:\\"), 0);
  EXPECT_EQ(fs::current_path(), fs::path(D("")));
  EXPECT_EQ(dos::CurrentDrive(), 'D');
  ASSERT_EQ(dos::SetCurrentDirectory("C:\\"), 0);
  ASSERT_TRUE(dos::GetCurrentDirectory(out, sizeof out));
  EXPECT_STREQ(out, "C:\\");
  EXPECT_EQ(dos::SetCurrentDirectory("D:\\NO\\SUCH"), -1);
  EXPECT_EQ(dos::SetCurrentDirectory("B:\\"), -1);
}

TEST_F(DosTest, CreateExclusiveNamesItsErrors) {
  // Starting from Other shows that success really stores None.
  dos::CreateError error = dos::CreateError::Other;
  const int fd = dos::CreateExclusive("D:\\NEW.KVR", &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, dos::CreateError::None);
  EXPECT_EQ(write(fd, "KVR", 3), 3);
  close(fd);
  EXPECT_TRUE(fs::exists(D("/NEW.KVR")));

  // The 3 bytes written above are what the size check below relies on: a create that truncated the
  // file would leave 0.
  EXPECT_EQ(dos::CreateExclusive("D:\\NEW.KVR", &error), -1);
  EXPECT_EQ(error, dos::CreateError::Exists);
  EXPECT_EQ(fs::file_size(D("/NEW.KVR")), 3u) << "the existing file is left alone";

  EXPECT_EQ(dos::CreateExclusive("D:\\NO\\SUCH\\NEW.KVR", &error), -1);
  EXPECT_EQ(error, dos::CreateError::Other);
  EXPECT_EQ(dos::CreateExclusive("B:\\NEW.KVR", &error), -1);
  EXPECT_EQ(error, dos::CreateError::Other);

  // Use up the descriptors under a lowered limit.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  // Opens until the call fails, however many descriptors the process already held.
  for (int f; (f = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(f);
  const int none = dos::CreateExclusive("D:\\OTHER.KVR", &error);
  // Both results are kept and checked only after the descriptors are closed and the limit is
  // restored. A failed check before that would leave the process without descriptors for its own
  // output and for the tests that follow.
  const dos::CreateError seen = error;
  for (int f : held) close(f);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(seen, dos::CreateError::TooManyOpenFiles);
  EXPECT_FALSE(fs::exists(D("/OTHER.KVR")));
}

// A name differs from the file on disk only in case: the DOS view finds the
// file, picks the exact entry among several, and refuses a guess between them.
TEST_F(DosTest, NamesFindTheirFileWhateverTheCase) {
  // The Twins pairs differ only in case, so this test needs a scratch directory on a
  // case-sensitive file system.
  kvr::scratch::WriteWholeFile(D("/Letters/report.doc"), "r");
  kvr::scratch::WriteWholeFile(D("/Letters/R\xC3\x89SUM\xC3\xA9.txt"), "e");  // RÉSUMé
  kvr::scratch::WriteWholeFile(D("/Twins/memo.txt"), "1");
  kvr::scratch::WriteWholeFile(D("/Twins/MEMO.TXT"), "2");
  kvr::scratch::WriteWholeFile(D("/Twins/Note.txt"), "3");
  kvr::scratch::WriteWholeFile(D("/Twins/note.TXT"), "4");
  struct Case {
    std::string dos;
    std::string host;  // empty: ambiguous
  } cases[] = {
      {"D:\\LETTERS\\REPORT.DOC", D("/Letters/report.doc")},
      {"D:\\letters\\Report.Doc", D("/Letters/report.doc")},
      {"D:\\LETTERS\\r\xE9sum\xC9.TXT", D("/Letters/R\xC3\x89SUM\xC3\xA9.txt")},
      {"D:\\LETTERS\\NEW.DOC", D("/Letters/NEW.DOC")},  // a new file keeps its spelling
      {"D:\\letters\\newdir\\x.DOC", D("/Letters/newdir/x.DOC")},
      {"D:\\TWINS\\memo.txt", D("/Twins/memo.txt")},  // the exact one of several
      {"D:\\TWINS\\MEMO.TXT", D("/Twins/MEMO.TXT")},
      {"D:\\TWINS\\Memo.Txt", ""},  // no exact one
      {"D:\\TWINS\\NOTE.TXT", ""},
  };
  // Folding covers the accented letters of the code page too: r\xE9sum\xC9.TXT finds RÉSUMé.txt,
  // where each accented letter has the other case. Directories are matched like file names, so in
  // letters\newdir\x.DOC the known part becomes Letters and the rest keeps its spelling.
  for (const Case& c : cases) {
    // Cleared for each case, so that an ENOTUNIQ left by an earlier one cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(dos::ToHost(c.dos.c_str()), c.host) << c.dos;
    if (c.host.empty()) {
      EXPECT_EQ(errno, ENOTUNIQ) << c.dos;
    }
  }

  ASSERT_EQ(chdir(D("/Letters").c_str()), 0);
  // The length 1 is that of the "r" written to report.doc, which shows that the relative name
  // found that file.
  EXPECT_EQ(dos::FileLength("REPORT.DOC"), 1);
  std::tm stamp{};
  EXPECT_TRUE(dos::FileTime("Report.DOC", &stamp));
  // The directory twins has a single match, but NOTE.txt equals neither Note.txt nor note.TXT
  // exactly, so the open fails without choosing one.
  EXPECT_EQ(dos::OpenStream("..\\twins\\NOTE.txt", "rb"), nullptr);
  dos::OpenError why = dos::OpenError::None;
  EXPECT_EQ(dos::OpenHandle("D:\\TWINS\\Memo.Txt", O_RDONLY, &why), -1);
  EXPECT_EQ(why, dos::OpenError::Ambiguous);

  dos::CreateError error = dos::CreateError::None;
  // On the host REPORT.DOC would be a new file beside report.doc. An exclusive create has to
  // refuse it, or two files would share one DOS name.
  EXPECT_EQ(dos::CreateExclusive("D:\\LETTERS\\REPORT.DOC", &error), -1);
  EXPECT_EQ(error, dos::CreateError::Exists) << "the same DOS name as report.doc";
  EXPECT_EQ(dos::CreateExclusive("D:\\TWINS\\Memo.Txt", &error), -1);
  EXPECT_EQ(error, dos::CreateError::Ambiguous);
  const int fd = dos::CreateExclusive("d:\\LETTERS\\Minutes.Doc", &error);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(fs::exists(D("/Letters/Minutes.Doc")));
  // Works in the current directory Letters and finds Minutes.Doc by folding its case.
  EXPECT_EQ(dos::Delete("MINUTES.DOC"), 0);
  EXPECT_FALSE(fs::exists(D("/Letters/Minutes.Doc")));
}

TEST_F(DosTest, StreamsLengthTimeAndDelete) {
  FILE* f = dos::OpenStream("D:\\DOC.TXT", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  EXPECT_EQ(kvr::scratch::ReadWholeFile(D("/DOC.TXT")), "hello");
  EXPECT_EQ(dos::FileLength("D:\\DOC.TXT"), 5);

  const int fd = dos::OpenHandle("D:\\DOC.TXT", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no started program inherits it";
  close(fd);

  // A std::tm counts years from 1900 and months from 0, so May 1993 is expected below as year 93
  // and month 4. Building the stamp from local time keeps the expected hour independent of the
  // time zone.
  const time_t stamp = kvr::testing::LocalTime(1993, 5, 17, 14, 30, 8);
  const timeval times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimes(D("/DOC.TXT").c_str(), times), 0);
  std::tm got{};
  ASSERT_TRUE(dos::FileTime("D:\\DOC.TXT", &got));
  EXPECT_EQ(got.tm_year, 93);
  EXPECT_EQ(got.tm_mon, 4);
  EXPECT_EQ(got.tm_mday, 17);
  EXPECT_EQ(got.tm_hour, 14);
  EXPECT_EQ(got.tm_min, 30);

  EXPECT_EQ(dos::Delete("D:\\DOC.TXT"), 0);
  // A missing file gives -1 from Delete and FileLength, which keeps it apart from an empty file of
  // length 0.
  EXPECT_EQ(dos::Delete("D:\\DOC.TXT"), -1);
  EXPECT_EQ(dos::FileLength("D:\\DOC.TXT"), -1);
  EXPECT_FALSE(dos::FileTime("D:\\DOC.TXT", &got));
  EXPECT_EQ(dos::OpenStream("D:\\DOC.TXT", "rb"), nullptr);
  EXPECT_EQ(dos::OpenHandle("B:\\DOC.TXT", O_RDONLY), -1);
}

TEST_F(DosTest, VolumeLabelsFromTheProfileInDirectoryForm) {
  struct Case {
    const char* label;
    const char* reported;
  } cases[] = {
      {"ARCHIVE1", "ARCHIVE1"},
      {"DISK", "DISK"},
      {"NINECHARS", "NINECHAR.S"},
      {"ARCHIVE2024", "ARCHIVE2.024"},
      {"LONGERLABELNAME", "LONGERLA.BEL"},  // only 11 characters count
  };
  for (const Case& c : cases) {
    // This profile has no [Drives] section, so A has no directory here. A label from the profile
    // does not need one.
    WriteProfile(std::string("[Labels]\na=") + c.label + "\n");
    // 13 bytes hold the longest form: 8 characters, a dot, 3 characters and the NUL.
    // LONGERLABELNAME is cut to the 11 characters LONGERLABEL and then split as LONGERLA.BEL.
    char out[13];
    ASSERT_TRUE(dos::GetVolumeLabel('A', out, sizeof out)) << c.label;
    EXPECT_STREQ(out, c.reported);
  }
  char small[4];
  EXPECT_FALSE(dos::GetVolumeLabel('A', small, sizeof small));
}

// A mount table and a by-label directory built in the test, in the form the
// kernel and udev give them.
class MountedLabelTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    fs::create_directories(Under("mnt/disk one"));
    fs::create_directories(Under("mnt/other"));
    fs::create_directories(Under("dev"));
    // Plain empty files stand in for the devices, because only their paths are compared. The sdx1
    // named in the table gets neither a file nor a link and is the device without a label.
    kvr::scratch::WriteWholeFile(Under("dev/sdz1"), "");
    kvr::scratch::WriteWholeFile(Under("dev/sdy1"), "");
    fs::create_directories(Under("by-label"));
    fs::create_symlink("../dev/sdy1", Under("by-label/SPARE"));
    // The space is escaped in two ways: as \x20 in the name of the link and as \040 in the mount
    // table below. Each has to be undone by its own rule.
    fs::create_symlink("../dev/sdz1", Under("by-label/MY\\x20ARCHIVE2024"));
    std::string mountDir = Under("mnt/disk one");
    mountDir.replace(mountDir.find(' '), 1, "\\040");
    // The last line lacks the optional shared: field, so the fields after the lone "-" cannot be
    // found by counting from the start of the line.
    kvr::scratch::WriteWholeFile(Under("mountinfo"),
                                 "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                 "90 22 8:33 / " +
                                     mountDir + " rw,nosuid shared:50 - vfat " + Under("dev/sdz1") +
                                     " rw,uid=1000\n"
                                     "91 22 8:17 / " +
                                     Under("mnt/other") + " rw - vfat " + Under("dev/sdx1") + " rw\n");
    mountinfo_.emplace("KVR_MOUNTINFO", Under("mountinfo").c_str());
    byLabel_.emplace("KVR_BY_LABEL_DIR", Under("by-label").c_str());
  }
  void TearDown() override {
    // The variables are put back before the base class tears down the scratch directory they point
    // into.
    mountinfo_.reset();
    byLabel_.reset();
    DosTest::TearDown();
  }
  // Held as optionals because the paths are known only once the base set-up has run.
  std::optional<ScopedEnv> mountinfo_;
  std::optional<ScopedEnv> byLabel_;
};

TEST_F(MountedLabelTest, LabelOfTheFileSystemMountedAtTheDrive) {
  WriteProfile("[Drives]\nF=" + Under("mnt/disk one") + "\nG=" + Under("mnt") + "\nH=" + Under("mnt/other") +
               "\n");
  char out[13];
  ASSERT_TRUE(dos::GetVolumeLabel('F', out, sizeof out));
  // MY ARCHIVE2024 is cut to 11 characters, the space included, giving MY ARCHIVE2, and the dot
  // goes in after the eighth.
  EXPECT_STREQ(out, "MY ARCHI.VE2");
  EXPECT_FALSE(dos::GetVolumeLabel('G', out, sizeof out)) << "only a mount exactly at the directory counts";
  EXPECT_FALSE(dos::GetVolumeLabel('H', out, sizeof out)) << "a device without a label";
  EXPECT_FALSE(dos::GetVolumeLabel('B', out, sizeof out)) << "an unmapped drive";

  WriteProfile("[Drives]\nF=" + Under("mnt/disk one") + "\n[Labels]\nF=FROMPROF\n");
  ASSERT_TRUE(dos::GetVolumeLabel('F', out, sizeof out));
  EXPECT_STREQ(out, "FROMPROF") << "the profile comes first";
}

TEST_F(MountedLabelTest, TheHostTableThroughLibmountKeepsRealFileSystemsAndFindsTheDevices) {
  // An empty profile removes the drives of the set-up, so D is free for the first external volume.
  WriteProfile("");
  const std::string table = kvr::scratch::ReadWholeFile(Under("mountinfo"));
  kvr::scratch::WriteWholeFile(Under("mountinfo"),
                               table +
                                   "92 22 8:49 / /media/ann/USB\\040STICK rw - vfat " + Under("dev/sdy1") + " rw\n"
                                   "93 22 0:40 / /mnt/scratch rw - tmpfs tmpfs rw\n"
                                   "94 22 0:41 / /proc rw - proc proc rw\n"
                                   "95 22 8:2 / /home rw - ext4 /dev/sda2 rw\n");
  std::vector<std::string> points;
  for (const auto& v : kvr::volumes::MountTable()) points.push_back(v.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{"/", Under("mnt/disk one"), Under("mnt/other"), "/media/ann/USB STICK",
                                              "/home"}))
      << "tmpfs and proc are no volumes";
  // The two mounts in the scratch directory are volumes but not external ones, so only the stick
  // below /media gets a letter.
  const auto external = kvr::volumes::ExternalVolumes();
  ASSERT_EQ(external.size(), 1u);
  EXPECT_EQ(external[0].mountPoint, "/media/ann/USB STICK");
  EXPECT_EQ(external[0].device, Under("dev/sdy1"));
  EXPECT_EQ(external[0].label, "SPARE") << "from its by-label link";
  EXPECT_EQ(dos::FromHost("/media/ann/USB STICK/LETTERS/MAY.TXT"), "D:\\LETTERS\\MAY.TXT");
  char out[13];
  ASSERT_TRUE(dos::GetVolumeLabel('D', out, sizeof out));
  EXPECT_STREQ(out, "SPARE");
}

// A name that no mounted file system can hold is placed without reading the
// mount table (libmount is not loaded for it); every name comes out as the
// whole table places it: the host's own table, then the same table given by
// a test, which is always read.
TEST_F(DosTest, NamesPlacedWithoutTheMountTableComeOutAsTheTablePlacesThem) {
  const ScopedEnv hostTable("KVR_MOUNTINFO", "/proc/self/mountinfo");
  kvr::volumes::ForgetVolumeLetters();
  const std::vector<kvr::volumes::MountedVolume> table = kvr::volumes::MountTable();
  fs::create_directory_symlink("/proc", Under("link"));
  std::vector<std::string> paths = {Under("d/e/sub/x.txt"), Under("d/x"), Under("new.txt"), Under("link/self"),
                                    "/kvr-no-such-directory/a", "/usr/bin/env", "/etc"};
  std::vector<std::string> mountPoints;
  for (const auto& v : table) {
    if (v.mountPoint != "/") mountPoints.push_back(v.mountPoint);
  }
  for (const std::string& m : mountPoints) paths.push_back(m + "/Letters/May.txt");

  const auto below = [](const std::string& path, const std::string& dir) {
    return path == dir || path.rfind(dir + "/", 0) == 0;
  };
  for (const std::string& m : mountPoints) {
    EXPECT_FALSE(kvr::volumes::NoVolumeCanHold(m)) << m << " is mounted";
  }
  for (const std::string& p : paths) {
    if (!kvr::volumes::NoVolumeCanHold(p)) continue;
    for (const std::string& m : mountPoints) EXPECT_FALSE(below(p, m)) << p << " lies on " << m;
  }
  EXPECT_TRUE(kvr::volumes::NoVolumeCanHold("/kvr-no-such-directory/a")) << "nothing is mounted where nothing is";

  std::vector<std::string> fromHost, toHost;
  for (const std::string& p : paths) {
    fromHost.push_back(dos::FromHost(p));
    toHost.push_back(dos::ToHost(fromHost.back().c_str()));
  }
  EXPECT_EQ(fromHost.front(), "E:\\sub\\x.txt");
  EXPECT_EQ(toHost.front(), Under("d/e/sub/x.txt"));

  const kvr::test::MountTableOverride same(table);
  EXPECT_FALSE(kvr::volumes::NoVolumeCanHold("/kvr-no-such-directory/a")) << "a test's table is always read";
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(dos::FromHost(paths[i]), fromHost[i]) << paths[i];
    EXPECT_EQ(dos::ToHost(fromHost[i].c_str()), toHost[i]) << fromHost[i];
  }
}

TEST_F(DosTest, ATableFromAFileIsAlwaysRead) {
  kvr::scratch::WriteWholeFile(Under("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                   "90 22 8:17 / " + Under("d/e/sub") + " rw - vfat /dev/sdb1 rw\n");
  const ScopedEnv fileTable("KVR_MOUNTINFO", Under("mountinfo").c_str());
  EXPECT_FALSE(kvr::volumes::NoVolumeCanHold(Under("d/e/sub/x.txt"))) << "the file's table, not the kernel's";
  EXPECT_FALSE(kvr::volumes::NoVolumeCanHold("/kvr-no-such-directory/a"));
}

// Volumes from a table the test gives, as a desktop mounts them.
class VolumeDrivesTest : public DosTest {
 protected:
  static kvr::volumes::MountedVolume Volume(const std::string& at, const std::string& label, const std::string& uuid,
                                            bool removable = false) {
    // The device is the same for each volume, so they can be told apart only by UUID, label and
    // mount point.
    return {at, "/dev/sdz", label, uuid, removable};
  }
  // Gives the whole drive table as one string in letter order, such as "C=/ D=/mnt/x ", with a
  // space after each entry. Unmapped letters are left out, so a comparison also catches a drive
  // too many.
  std::string Drives() const {
    std::string out;
    for (char c = 'A'; c <= 'Z'; ++c) {
      const std::string dir = dos::DriveDirectory(c);
      if (!dir.empty()) out += std::string(1, c) + "=" + dir + " ";
    }
    return out;
  }
  kvr::test::MountTableOverride table_;
};

TEST_F(VolumeDrivesTest, ExternalVolumesTakeLettersFromDInTheOrderOfTheirMountPoints) {
  WriteProfile("");
  // ZIP is listed before ARCHIVE1, yet ARCHIVE1 gets D, because /media sorts before /run.
  table_.Set({Volume("/", "ROOT", "r"), Volume("/home", "HOME", "h"), Volume("/run/media/ann/ZIP", "ZIP", "z"),
              Volume("/media/ann/ARCHIVE1", "ARCHIVE1", "a"), Volume("/srv/stick", "STICK", "s", true),
              Volume("/mnt/backup", "", ""), Volume("/media", "", "m")});
  EXPECT_EQ(Drives(), "C=/ D=/media/ann/ARCHIVE1 E=/mnt/backup F=/run/media/ann/ZIP G=/srv/stick ")
      << "the root, /home and the bare /media are no devices; a removable one is wherever it is mounted";
  EXPECT_EQ(Drives(), "C=/ D=/media/ann/ARCHIVE1 E=/mnt/backup F=/run/media/ann/ZIP G=/srv/stick ") << "asked again";
  EXPECT_EQ(dos::ToHost("F:\\DOCS\\A.TXT"), "/run/media/ann/ZIP/DOCS/A.TXT");
  EXPECT_EQ(dos::FromHost("/media/ann/ARCHIVE1/LETTERS/MAY.TXT"), "D:\\LETTERS\\MAY.TXT");

  // [Drives] wins: its letters are taken, and a directory it maps gets no second letter.
  kvr::test::MountTableOverride fresh({Volume("/media/ann/ARCHIVE1", "ARCHIVE1", "a"),
                                       Volume("/media/ann/OTHER", "OTHER", "o"), Volume("/mnt/x", "X", "x")});
  // The new override starts with no letters remembered, or F would still be waiting for ZIP. D is
  // taken by /srv/docs and ARCHIVE1 already has A, so OTHER gets E and /mnt/x gets F.
  WriteProfile("[Drives]\nD=/srv/docs\nA=/media/ann/ARCHIVE1\n");
  EXPECT_EQ(Drives(), "A=/media/ann/ARCHIVE1 C=/ D=/srv/docs E=/media/ann/OTHER F=/mnt/x ");
}

TEST_F(VolumeDrivesTest, AVolumeKeepsItsLetterWhileMountedAndGetsItBackWhenItReturns) {
  WriteProfile("");
  const auto archive = Volume("/media/ann/ARCHIVE1", "ARCHIVE1", "1111");
  const auto other = Volume("/media/ann/OTHER", "OTHER", "2222");
  table_.Set({archive, other});
  EXPECT_EQ(Drives(), "C=/ D=/media/ann/ARCHIVE1 E=/media/ann/OTHER ");
  // A disk plugged in later whose mount point sorts first takes no letter from them.
  const auto early = Volume("/media/ann/AAA", "AAA", "3333");
  table_.Set({archive, other, early});
  EXPECT_EQ(Drives(), "C=/ D=/media/ann/ARCHIVE1 E=/media/ann/OTHER F=/media/ann/AAA ");
  // ARCHIVE1 taken out: its letter waits for it while another disk comes.
  const auto fourth = Volume("/media/ann/NEW", "NEW", "4444");
  // D is free but stays reserved, so the new disk gets G, the first letter not yet given to a
  // volume.
  table_.Set({other, early, fourth});
  EXPECT_EQ(Drives(), "C=/ E=/media/ann/OTHER F=/media/ann/AAA G=/media/ann/NEW ");
  // Back, mounted elsewhere: the same letter, known by its UUID.
  auto back = archive;
  back.mountPoint = "/media/ann/ARCHIVE11";
  table_.Set({other, early, fourth, back});
  EXPECT_EQ(Drives(), "C=/ D=/media/ann/ARCHIVE11 E=/media/ann/OTHER F=/media/ann/AAA G=/media/ann/NEW ");
  // Without a UUID the label tells it; D: to G: wait for the disks taken out.
  auto noUuid = Volume("/mnt/a", "LABELONLY", "");
  table_.Set({noUuid});
  EXPECT_EQ(Drives(), "C=/ H=/mnt/a ");
  // H is now waiting for LABELONLY, so LATE moves on to I.
  table_.Set({Volume("/mnt/b", "LATE", "")});
  EXPECT_EQ(Drives(), "C=/ I=/mnt/b ");
  noUuid.mountPoint = "/mnt/c";
  // LABELONLY comes back at another mount point and second in the list. Its label alone brings
  // back H.
  table_.Set({Volume("/mnt/b", "LATE", ""), noUuid});
  EXPECT_EQ(Drives(), "C=/ H=/mnt/c I=/mnt/b ");
}

TEST_F(VolumeDrivesTest, TheLabelOfTheFileSystemInDirectoryForm) {
  struct Case {
    const char* label;
    const char* reported;  // nullptr: no label
  } cases[] = {
      {"A", "A"},
      {"ARCHIVE2024", "ARCHIVE2.024"},   // 11 characters, as FAT holds them
      {"ARCHIVEDISKS", "ARCHIVED.ISK"},  // 12: only 11 count
      {"", nullptr},
  };
  WriteProfile("");
  for (const Case& c : cases) {
    // The constant UUID keeps the disk on D through each new label. The label itself must be read
    // afresh each time, not remembered with the letter.
    table_.Set({Volume("/media/ann/DISK", c.label, "0123-4567")});  // one disk, relabelled
    char out[13];
    if (c.reported == nullptr) {
      EXPECT_FALSE(dos::GetVolumeLabel('D', out, sizeof out)) << "no label";
    } else {
      ASSERT_TRUE(dos::GetVolumeLabel('D', out, sizeof out)) << c.label;
      EXPECT_STREQ(out, c.reported);
    }
  }
  table_.Set({Volume("/media/ann/DISK", "FROMDISK", "")});
  WriteProfile("[Labels]\nD=FROMPROF\n");
  char out[13];
  ASSERT_TRUE(dos::GetVolumeLabel('D', out, sizeof out));
  EXPECT_STREQ(out, "FROMPROF") << "the profile comes first";
}

// From text + 3, the D of DOCS, one step back is the backslash at text + 2. At the start the
// pointer stays where it is, so a backward scan has to test for the start itself in order to end.
TEST(AnsiPrevTest, StepsBackOneByteButNotPastTheStart) {
  char text[] = "C:\\DOCS";
  EXPECT_EQ(AnsiPrev(text, text + 3), text + 2);
  EXPECT_EQ(AnsiPrev(text, text + 1), text);
  EXPECT_EQ(AnsiPrev(text, text), text);
}

}  // namespace
