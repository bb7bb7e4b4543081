#include "retrieve/extract_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/test_support.h"
#include "platform/unnamed_file.h"
#include "platform/user.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/platform/scratch_env.h"
#include "tests/store/store_fixture.h"

namespace {

using kvr::testing::FolderImage;
using kvr::testing::StoreTest;

class ExtractFileTest : public StoreTest {
 protected:
  // The first record of the open folder, copied out of its block.
  DocumentRecord First() {
    DocumentRecord copy{};
    const auto* r = static_cast<const DocumentRecord*>(GlobalLock(g_documentList.first));
    if (r != nullptr) copy = *r;
    GlobalUnlock(g_documentList.first);
    return copy;
  }
  std::string Dos(const std::string& name) const { return DosDir() + name; }
  // Files in the scratch directory, hidden ones included.
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
};

TEST_F(ExtractFileTest, DisplayNamesStayInsideTheDirectory) {
  struct Case {
    const char* stored;  // the 12 characters as the folder file holds them
    const char* expected;
    bool usable = true;  // names a file of its own
  } cases[] = {
      {"LETTER  DOC ", "LETTER.DOC"},
      {"LETTER12DOC ", "LETTER12.DOC"},  // a full 8-character base runs into its extension
      {"README      ", "README."},
      {"A       B   ", "A.B"},
      {"..\\..\\X TXT", "___.._X.TXT"},
      {"../etc/pTXT ", "___etc_p.TXT"},
      {"C:EVIL  TXT ", "C_EVIL.TXT"},
      {"..          ", "__.", false},
      {"\a\x1B\r\nX   TXT ", "____X.TXT"},  // control characters, as separators
      {"\x7F\x01    \t\x02  ", "__.__", false},
      {"            ", ".", false},
      {"", ".", false},
      {".           ", "__", false},
      {"\xC9T\xC9    ", "\xC9T\xC9."},
      {"\xC9       ", "\xC9."},  // a letter beyond ASCII
      {"-_~!    +   ", "-_~!.+", false},
  };
  for (const Case& c : cases) {
    char out[kDisplayNameRoom];
    BuildDisplayName(c.stored, out);
    EXPECT_STREQ(out, c.expected) << c.stored;
    EXPECT_EQ(std::strpbrk(out, "\\/:\a\x1B\r\n\t\x7F"), nullptr) << c.stored;
    EXPECT_EQ(DisplayNameUsable(out), c.usable) << c.stored;
  }
  char target[80];
  ASSERT_TRUE(ProposeTargetName("C:\\DOCS", "A.TXT", target, sizeof target));
  EXPECT_STREQ(target, "C:\\DOCS\\A.TXT");
  ASSERT_TRUE(ProposeTargetName("C:\\", "A.TXT", target, sizeof target));
  EXPECT_STREQ(target, "C:\\A.TXT");
  EXPECT_FALSE(ProposeTargetName(std::string(75, 'D').c_str(), "LETTER.DOC", target, sizeof target));
}

TEST_F(ExtractFileTest, StoredCopyIsByteForByteWithoutTheEndMark) {
  std::string body;
  for (int i = 0; i < 600; ++i) body += static_cast<char>(i * 7);
  body += "\x1A\x00tail";
  FolderImage image;
  image.AddDocument("Ann", "DATA.BIN", body);
  ASSERT_TRUE(OpenImage(image));
  const DocumentRecord record = First();
  const std::string target = Dos("OUT.BIN");
  const int fd = CreateTargetFile(target.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(CopyStoredDocument(g_folder.stream, record, fd, target.c_str()));
  const std::vector<uint8_t> copied = kvr::testing::ReadFile(Path("OUT.BIN"));
  EXPECT_EQ(std::string(copied.begin(), copied.end()), body);
  EXPECT_EQ(std::ftell(g_folder.stream), static_cast<long>(image.bytes.size())) << "left at the end of the folder";
  EXPECT_TRUE(boxes_->texts().empty());
}

TEST_F(ExtractFileTest, AnExistingTargetIsNeverTouched) {
  kvr::testing::WriteText(Path("KEEP.TXT"), "mine");
  EXPECT_EQ(CreateTargetFile(Dos("KEEP.TXT").c_str()), -1);
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Open Failed, File already exits - " + Dos("KEEP.TXT")}));
  EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, MB_ICONQUESTION);
  const std::vector<uint8_t> kept = kvr::testing::ReadFile(Path("KEEP.TXT"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "mine");
  boxes_->Clear();
  EXPECT_EQ(CreateTargetFile(Dos("NO\\SUCH\\DIR.TXT").c_str()), -1);
  EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Open Failed for file - " + Dos("NO\\SUCH\\DIR.TXT")}));
  // A name that ends in a separator names a directory: no file is made for it.
  for (const std::string& name : {Dos("NEWDIR\\"), Dos("NEWDIR/"), dir_ + "/NEWDIR/"}) {
    boxes_->Clear();
    EXPECT_EQ(CreateTargetFile(name.c_str()), -1) << name;
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Open Failed for file - " + name}));
    EXPECT_FALSE(kvr::testing::Exists(Path("NEWDIR"))) << name;
  }
}

TEST_F(ExtractFileTest, FailedWritesReportAndLeaveNoPartialFile) {
  FolderImage image;
  image.AddDocument("Ann", "DATA.TXT", std::string(5000, 'x'));
  ASSERT_TRUE(OpenImage(image));
  const DocumentRecord record = First();
  const std::string target = Dos("FULL.TXT");
  struct Case {
    const char* what;
    long failAfter;  // -1: the writes go through
    bool failFlush;
    bool scratchNames;  // a file system without unnamed files
  } cases[] = {{"disk full at once", 0, false, false},
               {"disk full half way", 2500, false, false},
               {"last byte", 4999, false, false},
               {"flush to the disk", -1, true, false},
               {"disk full half way, scratch name", 2500, false, true},
               {"flush to the disk, scratch name", -1, true, true}};
  const size_t entries = Entries();
  for (const Case& c : cases) {
    boxes_->Clear();
    kvr::io_faults::UseScratchNames(c.scratchNames);
    const int fd = CreateTargetFile(target.c_str());
    ASSERT_GE(fd, 0) << c.what;
    kvr::io_faults::FailWritesAfter(c.failAfter);
    if (c.failFlush) kvr::io_faults::FailNextFlush();
    EXPECT_FALSE(CopyStoredDocument(g_folder.stream, record, fd, target.c_str())) << c.what;
    kvr::io_faults::Reset();
    kvr::io_faults::UseScratchNames(false);
    EXPECT_EQ(boxes_->texts(), (std::vector<std::string>{"?Write failed for file - " + target})) << c.what;
    EXPECT_FALSE(kvr::testing::Exists(Path("FULL.TXT"))) << c.what;
    EXPECT_EQ(Entries(), entries) << c.what << ": no scratch file left";
  }
}

// A job stopped in the middle of its copy and then signalled, as a user's
// kill or Ctrl+C would find it: nothing shows under the target's name while
// it runs, nothing is left after, and a file that takes the name meanwhile
// is not replaced.
TEST_F(ExtractFileTest, AnInterruptedCopyLeavesNothingUnderTheTargetsName) {
  std::string body;
  for (int i = 0; i < (1 << 20); ++i) body += static_cast<char>(i * 31 + (i >> 9));
  FolderImage image;
  image.AddDocument("Ann", "BIG.BIN", body);
  ASSERT_TRUE(OpenImage(image));
  const DocumentRecord record = First();
  const std::string target = Dos("PART.BIN");
  const size_t entries = Entries();
  struct Case {
    int signal;  // 0: the copy goes on, after a file took the name
    bool scratchNames;
  } cases[] = {{SIGTERM, false}, {SIGKILL, false}, {SIGINT, false}, {0, false},
               {SIGTERM, true},  {SIGHUP, true},   {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal ? strsignal(c.signal) : "taken") + (c.scratchNames ? ", scratch name" : ""));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kvr::io_faults::UseScratchNames(c.scratchNames);
      const int fd = CreateTargetFile(target.c_str());
      kvr::io_faults::StopAtCrashPoint(4);  // after three of its pieces
      _exit(fd >= 0 && CopyStoredDocument(g_folder.stream, record, fd, target.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_FALSE(kvr::testing::Exists(Path("PART.BIN"))) << "nothing under the name half way";
    if (c.signal != 0) {
      kill(child, c.signal);
    } else {
      kvr::testing::WriteText(Path("PART.BIN"), "mine");
    }
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_FALSE(kvr::testing::Exists(Path("PART.BIN")));
      EXPECT_EQ(Entries(), entries) << "no scratch file left";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(kvr::scratch::ReadWholeFile(Path("PART.BIN")), "mine");
      EXPECT_EQ(Entries(), entries + 1) << "no scratch file left";
      unlink(Path("PART.BIN").c_str());
    }
  }
}

TEST_F(ExtractFileTest, AFolderCutShortIsNotReportedAsExtracted) {
  FolderImage image;
  image.AddDocument("Ann", "DATA.TXT", std::string(100, 'x'));
  ASSERT_TRUE(OpenImage(image));
  const DocumentRecord record = First();
  // Cut short under the open folder, after open has checked it.
  ASSERT_EQ(ftruncate(fileno(g_folder.stream), static_cast<off_t>(image.bytes.size() - 50)), 0);
  std::fflush(g_folder.stream);  // drops what the stream had read ahead
  const std::string target = Dos("CUT.TXT");
  const int fd = CreateTargetFile(target.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(CopyStoredDocument(g_folder.stream, record, fd, target.c_str()));
  ASSERT_EQ(boxes_->texts().size(), 1u);
  EXPECT_EQ(boxes_->texts()[0].rfind("?Read failed for folder - ", 0), 0u) << boxes_->texts()[0];
  EXPECT_FALSE(kvr::testing::Exists(Path("CUT.TXT")));
}

TEST_F(ExtractFileTest, ExternalReferenceAndPath) {
  FolderImage image;
  image.AddDocument("Ann", "FAX.TIF", std::string("ARCHIVE1:\\FAXES\\") + '\0', kvr::format::kExternalFlag);
  image.AddDocument("Bob", "RUN.TXT", std::string("X:\\") + '\0' + std::string(2000, 'r'), kvr::format::kExternalFlag);
  ASSERT_TRUE(OpenImage(image));
  {
    // Open refuses a reference without its NUL, so the file loses it afterwards.
    const auto* run = static_cast<const DocumentRecord*>(GlobalLock(FindRecordAt(2)));
    ASSERT_NE(run, nullptr);
    const std::string rs(2004, 'r');
    ASSERT_EQ(pwrite(fileno(g_folder.stream), rs.data(), rs.size(), static_cast<off_t>(run->bodyOffset)),
              static_cast<ssize_t>(rs.size()));
    GlobalUnlock(FindRecordAt(2));
    std::fflush(g_folder.stream);  // drops what the stream had read ahead
  }
  const DocumentRecord first = First();
  char reference[kReferenceRoom];
  ReadReferenceForExtract(g_folder.stream, first, reference, sizeof reference);
  EXPECT_STREQ(reference, "ARCHIVE1:\\FAXES\\");
  char path[200];
  ASSERT_TRUE(BuildExternalPath('a', reference, "FAX.TIF", path, sizeof path));
  EXPECT_STREQ(path, "a:\\FAXES\\FAX.TIF");
  ASSERT_TRUE(BuildExternalPath('B', "NOCOLON", "FAX.TIF", path, sizeof path));
  EXPECT_STREQ(path, "B:FAX.TIF");

  const auto* second = static_cast<const DocumentRecord*>(GlobalLock(FindRecordAt(2)));
  ASSERT_NE(second, nullptr);
  std::memset(reference, 'z', sizeof reference);
  ReadReferenceForExtract(g_folder.stream, *second, reference, sizeof reference);
  EXPECT_EQ(std::strlen(reference), 1023u) << "cut at 1023, never read past the buffer";
  GlobalUnlock(FindRecordAt(2));
}

TEST_F(ExtractFileTest, ExternalCopyFromTheMountedDriveOrAClearFailure) {
  kvr::scratch::WriteWholeFile(dir_ + "/vol/FAXES/FAX.TIF", std::string("II*\0\x1A\xff", 6));
  SetProfile("[Drives]\nA=" + dir_ + "/vol\n");
  const std::string target = Dos("FAX.TIF");
  int fd = CreateTargetFile(target.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(CopyExternalFile("a:\\FAXES\\FAX.TIF", fd, target.c_str()));
  EXPECT_EQ(kvr::scratch::ReadWholeFile(Path("FAX.TIF")), std::string("II*\0\x1A\xff", 6));

  // A name without extension is shown, and read, with its final dot, which
  // names the file without it; the same for a target.
  kvr::scratch::WriteWholeFile(dir_ + "/vol/FAXES/README", "no extension");
  fd = CreateTargetFile(Dos("README.").c_str());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(CopyExternalFile("A:\\FAXES\\README.", fd, Dos("README.").c_str()));
  EXPECT_EQ(kvr::scratch::ReadWholeFile(Path("README")), "no extension");
  EXPECT_FALSE(kvr::testing::Exists(Path("README.")));

  const std::string second = Dos("MISSING.TIF");
  fd = CreateTargetFile(second.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(CopyExternalFile("A:\\FAXES\\MISSING.TIF", fd, second.c_str()));
  ASSERT_EQ(boxes_->boxes().size(), 1u);
  EXPECT_EQ(boxes_->texts()[0], "Failed to open EXTERNAL file - A:\\FAXES\\MISSING.TIF");
  EXPECT_EQ(boxes_->boxes()[0].flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_FALSE(kvr::testing::Exists(Path("MISSING.TIF")));
}

TEST_F(ExtractFileTest, LaunchCommandLines) {
  kvr::scratch::WriteWholeFile(dir_ + "/bin/xdg-open", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod((dir_ + "/bin/xdg-open").c_str(), 0755), 0);
  kvr::scratch::ScopedEnv path("PATH", (dir_ + "/bin").c_str());
  SetProfile("[Extensions]\ndoc=C:\\WINWORD\\WINWORD.EXE ^.doc\ntxt=notepad.exe ^.txt\nnone=\n");
  struct Case {
    const char* target;
    const char* expected;  // nullptr: no launch
  } cases[] = {
      {"C:\\DOCS\\LETTER.DOC", "C:\\WINWORD\\WINWORD.EXE C:\\DOCS\\LETTER.DOC"},
      {"C:\\DOCS\\NOTE.txt", "notepad.exe C:\\DOCS\\NOTE.txt"},
      {"C:\\DOCS\\REPORT.PDF", "xdg-open C:\\DOCS\\REPORT.PDF"},  // the desktop's opener
      // The extension is the file name's, not a dotted directory's.
      {"C:\\MY.TXT\\NOTE", nullptr},
      {"C:\\home\\ann\\.local\\b\\x.txt", "notepad.exe C:\\home\\ann\\.local\\b\\x.txt"},
      {"C:\\ann.lee\\b\\x.txt", "notepad.exe C:\\ann.lee\\b\\x.txt"},
      {"/home/ann.lee/x.doc", "C:\\WINWORD\\WINWORD.EXE /home/ann.lee/x.doc"},
      {"C:\\DOCS\\README", nullptr},
      {"C:\\DOCS\\A.NONE", nullptr},  // an empty entry names no program
  };
  kvr::test::WinExecRecorder recorder;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    LaunchApplication(c.target);
    if (c.expected != nullptr) expected.emplace_back(c.expected);
  }
  EXPECT_EQ(recorder.commandLines(), expected);
}

}  // namespace
