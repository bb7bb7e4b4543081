#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/user.h"
#include "common/settings.h"
#include "store/dir_helpers.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

class FolderLifecycle : public StoreTest {};

TEST_F(FolderLifecycle, NewFolderIsTheHeaderAndOneEmptyBlock) {
  ASSERT_TRUE(CreateFolderFile("LETTERS"));
  EXPECT_TRUE(g_folder.open);
  EXPECT_STREQ(g_folder.folderName, "LETTERS.KVR");
  EXPECT_EQ(g_documentList.count, 0);
  EXPECT_EQ(g_documentList.first, 0);
  EXPECT_EQ(g_documentList.last, 0);
  CloseFolder();

  const auto bytes = ReadFile(Path("LETTERS.KVR"));
  ASSERT_EQ(bytes.size(), 16644u);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(GetWord(&bytes[0]), 1);
  EXPECT_EQ(GetLong(&bytes[2]), 256);
  EXPECT_EQ(GetWord(&bytes[6]), 128);
  EXPECT_EQ(bytes[8], local.tm_year);
  EXPECT_EQ(bytes[9], local.tm_mon);  // 0 is January in the header
  EXPECT_EQ(bytes[10], local.tm_mday);
  for (size_t i = 11; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
}

TEST_F(FolderLifecycle, FolderExtensionIsAddedOnlyToANameWithoutADot) {
  ASSERT_EQ(mkdir(Path("V1.0").c_str(), 0755), 0);
  struct Case {
    const char* typed;
    const char* created;
  } cases[] = {{"LETTERS", "LETTERS.KVR"}, {"LETTERS.DAT", "LETTERS.DAT"}, {"V1.0\\LETTERS", "V1.0/LETTERS"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(CreateFolderFile(c.typed)) << c.typed;
    EXPECT_TRUE(Exists(Path(c.created))) << c.typed;
  }
}

TEST_F(FolderLifecycle, FolderExtensionComesFromItsOwnKeyNotTheFileSpec) {
  SetProfile("[KVR]\nDefaultSpecs=*.TXT\nFolderExtension=.FLD\n");
  LoadSettings();
  EXPECT_STREQ(g_dirList.fileSpec, "*.TXT");
  ASSERT_TRUE(CreateFolderFile("MAIL"));
  EXPECT_STREQ(g_folder.folderName, "MAIL.FLD");
}

TEST_F(FolderLifecycle, NewFolderOnAnExistingNameClosesTheOpenFolderAndKeepsTheFile) {
  ASSERT_TRUE(CreateFolderFile("FIRST"));
  WriteText(Path("TAKEN.KVR"), "precious");
  EXPECT_FALSE(CreateFolderFile("TAKEN"));
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open Failed, File already exits - TAKEN.KVR"});
  EXPECT_EQ(boxes_->boxes()[0].flags, MB_OK | MB_ICONQUESTION);
  const auto bytes = ReadFile(Path("TAKEN.KVR"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
}

TEST_F(FolderLifecycle, NewFolderInAMissingDirectoryReportsTheName) {
  EXPECT_FALSE(CreateFolderFile("NOSUCH\\X"));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open Failed for file - NOSUCH\\X.KVR"});
}

TEST_F(FolderLifecycle, NewFolderNameLongerThanItsRoomIsRefused) {
  const std::string name(124, 'A');  // 128 with the extension
  EXPECT_FALSE(CreateFolderFile(name.c_str()));
  ASSERT_EQ(boxes_->texts().size(), 1u);
  EXPECT_EQ(boxes_->texts()[0].rfind("?Folder name too long - ", 0), 0u);
  EXPECT_FALSE(Exists(Path(name.substr(0, 120))));
}

TEST_F(FolderLifecycle, FailedWriteOfANewFolderLeavesNoFileAndNoFolderOpen) {
  kvr::io_faults::FailWritesAfter(100);
  EXPECT_FALSE(CreateFolderFile("BROKEN"));
  EXPECT_FALSE(g_folder.open);
  EXPECT_FALSE(Exists(Path("BROKEN.KVR")));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Disk Error -  1."});
}

TEST_F(FolderLifecycle, OpenMissingFileReportsItAndLeavesNoneOpen) {
  ASSERT_TRUE(CreateFolderFile("FIRST"));
  CloseFolder();
  EXPECT_FALSE(OpenFolder("MISSING.KVR"));
  EXPECT_FALSE(g_folder.open);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Open failed for file MISSING.KVR"});
  EXPECT_FALSE(Exists(Path("MISSING.KVR")));
}

TEST_F(FolderLifecycle, HostAndDosNamesOpenTheSameFolder) {
  FolderImage image;
  image.AddDocument("Ann", "A.TXT", "a");
  WriteFile(Path("HOST.KVR"), image.bytes);
  ASSERT_TRUE(OpenFolder(Path("HOST.KVR").c_str()));
  EXPECT_STREQ(g_folder.folderName, Path("HOST.KVR").c_str());
  EXPECT_EQ(g_documentList.count, 1);
  CloseFolder();
  ASSERT_TRUE(OpenFolder((DosDir() + "HOST.KVR").c_str()));
  EXPECT_EQ(g_documentList.count, 1);
}

TEST_F(FolderLifecycle, AFolderHeldByAnotherProgramDoesNotOpen) {
  FolderImage image;
  WriteFile(Path("HELD.KVR"), image.bytes);
  const int other = open(Path("HELD.KVR").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(OpenFolder("HELD.KVR"));
  // Kavrel holds its folder while it is open, so it does not wait: it says so at once.
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Folder is in use by another program - HELD.KVR"});
  close(other);
  EXPECT_TRUE(OpenFolder("HELD.KVR"));
}

TEST_F(FolderLifecycle, DamagedFilesAreFoundOnOpenAndLeftUntouched) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* problem;
  } cases[] = {
      {"first block past the end", [](auto& b) { PutLong(&b[2], 999999); },
       "first block offset 999999 points past the end of the file"},
      {"first block in the header", [](auto& b) { PutLong(&b[2], 100); },
       "first block offset 100 points into the header"},
      {"chain loops", [](auto& b) { PutLong(&b[256], 256); }, "the block chain comes back to the block at 256"},
      {"next block in the header", [](auto& b) { PutLong(&b[256], 8); },
       "next block offset 8 points into the header"},
      {"block cut short", [](auto& b) {
         b.resize(b.size() + 100);
         PutLong(&b[256], static_cast<int32_t>(b.size() - 100));
       },
       "the block at 16649 is cut short"},
      {"next block inside the first", [](auto& b) { PutLong(&b[256], 300); },
       "next block offset 300 lies inside an earlier block"},
      {"file cut short", [](auto& b) { b.resize(10000); }, "the block at 256 is cut short"},
      {"no slots", [](auto& b) { PutWord(&b[6], 0); }, "slots per block is 0, not 128"},
      {"129 slots", [](auto& b) { PutWord(&b[6], 129); }, "slots per block is 129, not 128"},
      {"too many slots", [](auto& b) { PutWord(&b[6], 1000); }, "slots per block is 1000, not 128"},
      {"header cut short", [](auto& b) { b.resize(100); }, "the header is cut short"},
      // The entry would go into the header, and the add would say it was filed.
      {"first block at 0", [](auto& b) { PutLong(&b[2], 0); }, "first block offset 0 points into the header"},
      {"first block elsewhere", [](auto& b) { PutLong(&b[2], 16644); }, "first block offset 16644 is not 256"},
      {"format word", [](auto& b) { PutWord(&b[0], 2); }, "format word is 2, not 1"},
      {"counter ahead", [](auto& b) { PutWord(&b[13], 2); }, "last Document ID is 2 but 1 documents are filed"},
      {"counter two behind", [](auto& b) { PutWord(&b[13], 0); PutWord(&b[388], 2); },
       "document 2: body offset 0 lies in the header or the first block"},
      {"an ID that is not k", [](auto& b) { PutWord(&b[260], 7); }, "document ID 7 where 1 was expected"},
      {"an entry after a free slot", [](auto& b) { PutWord(&b[260 + 2 * 128], 2); },
       "document 2 stands after a free slot"},
      {"body in the header", [](auto& b) { PutLong(&b[262], 20); },
       "document 1: body offset 20 lies in the header or the first block"},
      {"body past the end", [](auto& b) { PutLong(&b[262 + 99], 1000); },
       "document 1: the body runs past the end of the file"},
      {"negative size", [](auto& b) { PutLong(&b[260 + 101], -1); }, "document 1: size -1 is negative"},
      {"unknown flag", [](auto& b) { PutWord(&b[260 + 105], 4); }, "document 1 has unknown flags 4"},
  };
  for (const auto& c : cases) {
    FolderImage image;
    image.AddDocument("Ann", "A.TXT", "body");
    c.damage(image.bytes);
    WriteFile(Path("BAD.KVR"), image.bytes);
    boxes_->Clear();
    EXPECT_FALSE(OpenFolder("BAD.KVR")) << c.name;
    EXPECT_FALSE(g_folder.open) << c.name;
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{std::string("?Damaged folder file BAD.KVR: ") + c.problem})
        << c.name;
    EXPECT_EQ(ReadFile(Path("BAD.KVR")), image.bytes) << c.name;
  }
}

// A file that is no folder at all is named so, not reported as damage.
TEST_F(FolderLifecycle, AFileThatIsNoFolderAtAllIsSaidToBeNone) {
  FolderImage image;
  image.AddDocument("Ann", "A.TXT", "body");
  // None of the header's fixed values: format word 2, first block 0, no slots.
  std::vector<uint8_t> otherFormat = image.bytes;
  PutWord(&otherFormat[0], 2);
  PutLong(&otherFormat[2], 0);
  PutWord(&otherFormat[6], 0);
  const std::string text = "To: Ann\r\nThe minutes of the meeting.\r\n";
  const struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte", {1}},
      {"text", std::vector<uint8_t>(text.begin(), text.end())},
      {"another format", otherFormat},
      {"zeros", std::vector<uint8_t>(16644, 0)},
  };
  for (const Case& c : cases) {
    WriteFile(Path("OTHER.KVR"), c.bytes);
    boxes_->Clear();
    EXPECT_FALSE(OpenFolder("OTHER.KVR")) << c.name;
    EXPECT_FALSE(g_folder.open) << c.name;
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Not a Kavrel folder - OTHER.KVR"}) << c.name;
    EXPECT_EQ(ReadFile(Path("OTHER.KVR")), c.bytes) << c.name;
  }
}

TEST(DirHelpers, SplitPathSpec) {
  struct Case {
    const char* name;
    const char* dir;
    const char* file;
  } cases[] = {
      {"*.DAT", "", "*.DAT"},
      {"A:*.KVR", "A:", "*.KVR"},
      {"C:\\DATA\\*.KVR", "C:\\DATA\\", "*.KVR"},
      {"\\*.*", "\\", "*.*"},
      {"C:\\DATA\\", "C:\\DATA\\", ""},
      {"/home/ann/*.KVR", "/home/ann/", "*.KVR"},  // a host path
      {"/*.KVR", "/", "*.KVR"},
      {"A/B*.KVR", "", "A/B*.KVR"},  // '/' is no DOS separator
  };
  for (const auto& c : cases) {
    char dir[128], file[13];
    ASSERT_TRUE(SplitPathSpec(c.name, dir, sizeof dir, file, sizeof file)) << c.name;
    EXPECT_STREQ(dir, c.dir) << c.name;
    EXPECT_STREQ(file, c.file) << c.name;
  }
  char dir[128] = "keep", file[13] = "keep";
  EXPECT_FALSE(SplitPathSpec("C:\\averyveryverylongpattern*.KVR", dir, sizeof dir, file, sizeof file));
  EXPECT_STREQ(file, "keep");
}

TEST(DirHelpers, TakeSpecExtensionAndAddDefaultExtension) {
  struct Case {
    const char* spec;
    const char* extension;
  } cases[] = {{"*.DAT", ".DAT"}, {"*.*", ".DOC"}, {"*.D?C", ".DOC"}, {"LETTERS", ".DOC"}, {"A*.TXT", ".TXT"}};
  for (const auto& c : cases) {
    char extension[13] = ".DOC";
    TakeSpecExtension(c.spec, extension, sizeof extension);
    EXPECT_STREQ(extension, c.extension) << c.spec;
  }
  struct Name {
    const char* name;
    const char* result;
  } names[] = {{"MAIL", "MAIL.KVR"}, {"MAIL.DAT", "MAIL.DAT"}, {"D:\\V1.0\\MAIL", "D:\\V1.0\\MAIL"}};
  for (const auto& n : names) {
    char name[128];
    std::strcpy(name, n.name);
    ASSERT_TRUE(AddDefaultExtension(name, sizeof name, ".KVR"));
    EXPECT_STREQ(name, n.result);
  }
  char full[8] = "ABCDEFG";
  EXPECT_FALSE(AddDefaultExtension(full, sizeof full, ".KVR"));
  EXPECT_STREQ(full, "ABCDEFG");
}

}  // namespace
}  // namespace kvr::testing
