// Whole paths longer than the 79 characters a dropped name holds: split into
// directory and name, and filed from the right file.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "common/settings.h"
#include "intake/add_source.h"
#include "platform/dos.h"
#include "store/add_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

// A path of up to 79 characters stays whole in fileName, with an empty directory. A longer one is
// taken only if it splits into a directory and a name of at most 127 characters each.
TEST(SetSourceFromPath, ShortPathsStayWholeAndLongOnesSplitAtTheLastBackslash) {
  const std::string dir100 = "C:\\" + std::string(96, 'd');  // 99 characters
  struct Case {
    const char* what;
    std::string path;
    bool fits;
    std::string directory, name;
  };
  // "80 characters" is 3 + 68 + 1 + 8, one too many to stay whole, so it splits into a directory
  // of 71 and NOTE.TXT. The backslash between them goes into neither part, except in the root,
  // where the directory keeps it. A path without a backslash has no place to split, and one that
  // ends in a backslash would leave an empty name, so both are refused.
  const Case cases[] = {
      {"short", "C:\\MAIL\\NOTE.TXT", true, "", "C:\\MAIL\\NOTE.TXT"},
      {"79 characters", "C:\\" + std::string(76, 'n'), true, "", "C:\\" + std::string(76, 'n')},
      {"80 characters", "C:\\" + std::string(68, 'd') + "\\NOTE.TXT", true, "C:\\" + std::string(68, 'd'),
       "NOTE.TXT"},
      {"long name in the root", "C:\\" + std::string(90, 'n'), true, "C:\\", std::string(90, 'n')},
      {"directory of 127", "C:\\" + std::string(124, 'd') + "\\A.TXT", true, "C:\\" + std::string(124, 'd'),
       "A.TXT"},
      {"directory of 128", "C:\\" + std::string(125, 'd') + "\\A.TXT", false, "", ""},
      {"name of 127", "C:\\D\\" + std::string(127, 'n'), true, "C:\\D", std::string(127, 'n')},
      {"name of 128", "C:\\D\\" + std::string(128, 'n'), false, "", ""},
      {"150 characters", dir100 + "\\" + std::string(50, 'n'), true, dir100, std::string(50, 'n')},
      {"no backslash", std::string(90, 'n'), false, "", ""},
      {"ends in a backslash", "C:\\" + std::string(90, 'd') + "\\", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddRequest request;
    // Both fields are marked first: a refusal must leave the marks standing, and a short path must
    // replace the one in the directory with an empty string.
    std::strcpy(request.sourceDirectory, "UNTOUCHED");
    std::strcpy(request.fileName, "UNTOUCHED");
    EXPECT_EQ(SetSourceFromPath(c.path.c_str(), request), c.fits);
    EXPECT_EQ(std::string(request.sourceDirectory), c.fits ? c.directory : "UNTOUCHED");
    EXPECT_EQ(std::string(request.fileName), c.fits ? c.name : "UNTOUCHED");
    if (c.fits) {
      char whole[kSourcePathRoom];
      ASSERT_TRUE(BuildSourcePath(request, whole));
      EXPECT_EQ(std::string(whole), c.path) << "the split path names the same file";
    }
  }
}

class LongSourcePath : public StoreTest {
 protected:
  // A directory under the scratch one whose DOS form is `length` characters long.
  std::string MakeDirectory(size_t length) {
    std::string host = dir_;
    std::string dos = DosDir();
    dos.pop_back();
    // Each pass adds a backslash and up to 40 characters. From a scratch path of 25 towards 120
    // the parts are 40, 40 and 12, giving 66, 107 and 120. The subtraction cannot wrap, since the
    // size is still below length. One character short, there is room for a backslash but no name,
    // so the loop stops and the length check below fails.
    while (dos.size() < length) {
      const size_t part = std::min<size_t>(40, length - dos.size() - 1);
      if (part == 0) break;
      const std::string name(part, 'd');
      host += "/" + name;
      dos += "\\" + name;
      EXPECT_EQ(mkdir(host.c_str(), 0755), 0) << host;
    }
    EXPECT_EQ(dos.size(), length);
    return host;
  }
};

TEST_F(LongSourcePath, APathOf150CharactersIsCopiedFromItsOwnFile) {
  g_settingsWord = kColumnBits;
  const std::string host = MakeDirectory(120);
  WriteText(host + "/quarterly-report-final-v2.txt", "long way down");
  std::string refusal;
  ASSERT_TRUE(TakeOutsideSource(host + "/quarterly-report-final-v2.txt", g_addRequest, &refusal)) << refusal;
  char whole[kSourcePathRoom];
  ASSERT_TRUE(BuildSourcePath(g_addRequest, whole));
  // 120 for the directory, 1 for the backslash and 29 for the name.
  EXPECT_EQ(std::strlen(whole), 150u);
  EXPECT_EQ(std::strlen(g_addRequest.sourceDirectory), 120u);
  EXPECT_STREQ(g_addRequest.fileName, "quarterly-report-final-v2.txt");
  ASSERT_TRUE(CreateFolderFile("F"));
  ASSERT_EQ(AddDocument(), 0);
  EXPECT_TRUE(boxes_->texts().empty());
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  // The first document's entry starts at byte 260 and its body at 16644. The size counts the 13
  // characters of text but not the end mark after them.
  const IndexEntry e = DecodeEntry(bytes.data() + 260);
  EXPECT_EQ(e.size, 13);
  // Eight characters of the name, three of the extension and a closing space, without the dot.
  EXPECT_STREQ(e.storedName, "quarterltxt ");
  EXPECT_EQ(std::string(bytes.begin() + 16644, bytes.end()), std::string("long way down") + '\x1A');
}

TEST_F(LongSourcePath, AnExternalReferenceNamesTheWholeLongDirectory) {
  g_settingsWord = kColumnBits | kExternalVolume;
  const std::string host = MakeDirectory(120);
  SetProfile("[Labels]\nC=ARCHIVE1\n");
  WriteText(host + "/MAY.TXT", "twelve bytes");
  std::string refusal;
  ASSERT_TRUE(TakeOutsideSource(host + "/MAY.TXT", g_addRequest, &refusal)) << refusal;
  ASSERT_TRUE(CreateFolderFile("F"));
  ASSERT_EQ(AddDocument(), 0);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  // The reference puts the volume label in place of the drive letter, so the two characters "C:"
  // are cut off. The file name is not part of it.
  std::string directory = std::string(g_addRequest.sourceDirectory).substr(2) + "\\";
  EXPECT_EQ(std::string(bytes.begin() + 16644, bytes.end()), "ARCHIVE1:" + directory + '\0' + '\x1A');
  // The size is that of the source text, 12 bytes, although the folder stores only the reference.
  EXPECT_EQ(DecodeEntry(bytes.data() + 260).size, 12);
}

TEST_F(LongSourcePath, TheLongestReferenceAnAddWritesOpensAgain) {
  // A directory of 127 and a name that carries 120 more of its own: the
  // reference is longer than 255 characters, and the folder must still open.
  g_settingsWord = kColumnBits | kExternalVolume;
  const std::string host = MakeDirectory(127);
  SetProfile("[Labels]\nC=ARCHIVEDISKS\n");
  std::string sub;
  std::string hostSub = host;
  for (int i = 0; i < 3; ++i) {
    const std::string part(39, static_cast<char>('a' + i));
    sub += part + "\\";
    hostSub += "/" + part;
    ASSERT_EQ(mkdir(hostSub.c_str(), 0755), 0);
  }
  // The file exists only in the deepest directory. The take below names MAY.TXT directly under
  // host, where there is none, and still succeeds: it works on the path alone.
  WriteText(hostSub + "/MAY.TXT", "twelve bytes");
  std::string refusal;
  ASSERT_TRUE(TakeOutsideSource(host + "/MAY.TXT", g_addRequest, &refusal)) << refusal;
  // Three parts of 39 with their backslashes make 120, and MAY.TXT brings the name to 127, the
  // longest that fits. Label 12, colon 1, directory without its drive 125, backslash 1 and these
  // 120 add up to 259, past the 255 checked below.
  std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%sMAY.TXT", sub.c_str());
  ASSERT_TRUE(CreateFolderFile("F"));
  ASSERT_EQ(AddDocument(), 0);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  // Building the string from a pointer stops at the zero byte that ends the reference, so the end
  // mark is not counted.
  const std::string reference(reinterpret_cast<const char*>(bytes.data() + 16644));
  EXPECT_GT(reference.size(), 255u);
  EXPECT_TRUE(OpenFolder("F.KVR"));
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // message to show.
  EXPECT_TRUE(boxes_->texts().empty()) << boxes_->texts()[0];
  EXPECT_EQ(g_documentList.count, 1);
}

TEST_F(LongSourcePath, WhatCannotBeTakenIsNamedAndLeavesTheRequestAsItWas) {
  ASSERT_EQ(mkdir(Path("c").c_str(), 0755), 0);
  // Drive C: is the subdirectory c, so a file beside it in the scratch directory lies on no drive.
  SetProfile("[Drives]\nC=" + Path("c") + "\n");
  struct Case {
    const char* what;
    std::string outside;
    std::string refusal;  // the message begins so, and names the path
  };
  const Case cases[] = {
      {"no drive holds it", Path("MAIL.TXT"), "?No drive holds - "},
      {"a backslash in a host name", Path("c/A\\B.TXT"), "?Name cannot be used - "},
      {"a name of 130 characters", Path("c/" + std::string(126, 'n') + ".TXT"), "?Path too long - "},
      {"longer than two names hold", Path("c/") + std::string(300, 'n'), "?Path too long - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddRequest request;
    std::strcpy(request.fileName, "UNTOUCHED");
    std::string refusal;
    EXPECT_FALSE(TakeOutsideSource(c.outside, request, &refusal));
    EXPECT_EQ(refusal, c.refusal + c.outside);
    EXPECT_STREQ(request.fileName, "UNTOUCHED");
    EXPECT_STREQ(request.sourceDirectory, "");
  }
  // An ordinary name under the same drive is taken, so the refusals above come from the paths
  // themselves and not from the drive setup.
  std::string refusal;
  AddRequest request;
  ASSERT_TRUE(TakeOutsideSource(Path("c/MAIL.TXT"), request, &refusal)) << refusal;
  EXPECT_STREQ(request.fileName, "C:\\MAIL.TXT");
}

}  // namespace
}  // namespace kvr::testing
