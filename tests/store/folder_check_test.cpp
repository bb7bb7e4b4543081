#include <algorithm>

#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

class FolderCheckTest : public StoreTest {
 protected:
  std::vector<std::string> Check(const std::vector<uint8_t>& bytes) {
    WriteFile(Path("C.KVR"), bytes);
    return CheckMessages(Path("C.KVR"));
  }
};

TEST_F(FolderCheckTest, ASoundFolderHasNoProblems) {
  EXPECT_TRUE(Check(FolderImage{}.bytes).empty());
  FolderImage plain;
  for (int i = 0; i < 130; ++i) plain.AddDocument("Ann", "A.TXT", "body");
  EXPECT_TRUE(Check(plain.bytes).empty());
  // An external entry's body is its reference text, ended by a NUL.
  FolderImage external;
  external.AddDocument("Ann", "A.TXT", std::string("ARCHIVE1:\\") + '\0', kExternalFlag);
  EXPECT_TRUE(Check(external.bytes).empty());
  FolderImage unended;
  unended.AddDocument("Ann", "A.TXT", "ARCHIVE1:\\", kExternalFlag);
  EXPECT_EQ(Check(unended.bytes), std::vector<std::string>{"document 1: the external reference has no end"});
}

TEST_F(FolderCheckTest, EveryProblemIsReported) {
  FolderImage image;
  for (int i = 0; i < 4; ++i) image.AddDocument("Ann", "A.TXT", "body");
  PutWord(&image.bytes[static_cast<size_t>(image.SlotOffset(2))], 9);               // wrong ID
  PutLong(&image.bytes[static_cast<size_t>(image.SlotOffset(3) + kSizeAt)], 99999);  // body runs past the end
  PutWord(&image.bytes[static_cast<size_t>(image.SlotOffset(4) + kFlagsAt)], 0x10);  // unknown flag
  PutWord(&image.bytes[kLastIdAt], 7);
  const auto messages = Check(image.bytes);
  const std::vector<std::string> expected = {
      "document ID 9 where 2 was expected",
      "document 3: the body runs past the end of the file",
      "document 4 has unknown flags 16",
      "last Document ID is 7 but 4 documents are filed",
  };
  EXPECT_EQ(messages, expected);
}

TEST_F(FolderCheckTest, ChainDamageIsTheOnlyProblemReported) {
  FolderImage image;
  image.AddDocument("Ann", "A.TXT", "body");
  PutLong(&image.bytes[256], 256);
  EXPECT_EQ(Check(image.bytes), std::vector<std::string>{"the block chain comes back to the block at 256"});
}

}  // namespace
}  // namespace kvr::testing
