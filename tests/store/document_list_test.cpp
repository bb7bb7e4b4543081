#include <cstring>

#include "platform/memory.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

class DocumentListTest : public StoreTest {
 protected:
  std::vector<DocumentRecord> Walk() {
    std::vector<DocumentRecord> records;
    for (HGLOBAL h = g_documentList.first; h != 0;) {
      const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
      if (r == nullptr) break;
      records.push_back(*r);
      const HGLOBAL next = r->next;
      GlobalUnlock(h);
      h = next;
    }
    return records;
  }
};

TEST_F(DocumentListTest, LoadsBothBlocksInIdOrderWithEveryField) {
  FolderImage image;
  for (int i = 1; i <= 130; ++i) {
    image.AddDocument(i == 1 ? "" : i == 2 ? "12345678901234567890" : "Ann", "LETTER.TXT", "body",
                      i == 3 ? kvr::format::kDeletedFlag : 0);
  }
  ASSERT_TRUE(OpenImage(image));
  EXPECT_EQ(g_documentList.count, 130);
  const auto records = Walk();
  ASSERT_EQ(records.size(), 130u);
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(records[static_cast<size_t>(i)].documentId, i + 1);
    EXPECT_EQ(records[static_cast<size_t>(i)].entryOffset, static_cast<DWORD>(image.SlotOffset(i + 1)));
  }
  EXPECT_STREQ(records[0].to, std::string(20, ' ').c_str()) << "an empty To reads as blanks";
  EXPECT_STREQ(records[1].to, "12345678901234567890");
  EXPECT_STREQ(records[2].storedName, "LETTER  TXT ");
  EXPECT_EQ(records[2].flags, 1);
  EXPECT_EQ(records[0].flags, 0);
  EXPECT_EQ(records[129].year, 93);
  EXPECT_EQ(records[129].month, 12);
  EXPECT_EQ(records[129].day, 31);
  EXPECT_EQ(records[129].size, 4);
  EXPECT_EQ(records[129].bodyOffset, static_cast<DWORD>(image.bytes.size() - 5));
  // The chain runs both ways.
  EXPECT_EQ(records[0].previous, 0);
  EXPECT_EQ(records[129].next, 0);
  EXPECT_EQ(records[1].previous, g_documentList.first);
}

TEST_F(DocumentListTest, EmptyFolderLoadsAnEmptyList) {
  ASSERT_TRUE(OpenImage(FolderImage{}));
  EXPECT_EQ(g_documentList.count, 0);
  EXPECT_EQ(g_documentList.first, 0);
  EXPECT_EQ(g_documentList.last, 0);
}

TEST_F(DocumentListTest, AllocationOrLockFailureStopsLoadingWithTheRecordsSoFar) {
  FolderImage image;
  for (int i = 0; i < 5; ++i) image.AddDocument("Ann", "A.TXT", "a");
  WriteFile(Path("TEST.KVR"), image.bytes);
  for (int failLock : {0, 1}) {
    boxes_->Clear();
    if (failLock) {
      // Each loaded record takes one lock, and a block the old tail's (none
      // here, the list being empty): the 4th is record 4's.
      kvr::memory_faults::FailLock(4);
    } else {
      kvr::memory_faults::FailAllocation(4);
    }
    ASSERT_TRUE(OpenFolder("TEST.KVR"));
    EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Global Allocate Failed"}) << failLock;
    EXPECT_EQ(g_documentList.count, 3) << failLock;
    EXPECT_EQ(Walk().size(), 3u) << failLock;
    EXPECT_TRUE(g_folder.open);
    CloseFolder();
    EXPECT_EQ(kvr::memory_faults::LiveBlocks(), 0);
  }
}

// The open loads the index from the reads of its check: a folder found
// damaged in a later block, after earlier ones were loaded, opens with no
// list and no block left over; a sound one of several blocks has them all.
TEST_F(DocumentListTest, AnOpenThatFindsDamageKeepsNothingOfTheIndex) {
  FolderImage image;
  for (int i = 0; i < 300; ++i) image.AddDocument("Ann", "A.TXT", "a");
  WriteFile(Path("GOOD.KVR"), image.bytes);
  ASSERT_TRUE(OpenFolder("GOOD.KVR"));
  const auto records = Walk();
  ASSERT_EQ(records.size(), 300u);
  EXPECT_EQ(records.back().documentId, 300);
  CloseFolder();
  for (const int damaged : {129, 300}) {
    FolderImage bad = image;
    kvr::format::PutWord(bad.bytes.data() + bad.SlotOffset(damaged) + kvr::format::kIdAt, 7);
    WriteFile(Path("BAD.KVR"), bad.bytes);
    boxes_->Clear();
    EXPECT_FALSE(OpenFolder("BAD.KVR")) << damaged;
    EXPECT_FALSE(g_folder.open);
    EXPECT_EQ(g_documentList.count, 0) << damaged;
    EXPECT_EQ(g_documentList.first, 0) << damaged;
    EXPECT_EQ(kvr::memory_faults::LiveBlocks(), 0) << damaged;
    ASSERT_EQ(boxes_->texts().size(), 1u);
    EXPECT_NE(boxes_->texts()[0].find("?Damaged folder file"), std::string::npos) << boxes_->texts()[0];
  }
}

TEST_F(DocumentListTest, FreeIndexEmptiesTheListAndFreesEveryBlock) {
  FolderImage image;
  for (int i = 0; i < 3; ++i) image.AddDocument("Ann", "A.TXT", "a");
  ASSERT_TRUE(OpenImage(image));
  EXPECT_EQ(kvr::memory_faults::LiveBlocks(), 3);
  FreeIndex();
  EXPECT_EQ(g_documentList.count, 0);
  EXPECT_TRUE(Walk().empty());
  EXPECT_EQ(kvr::memory_faults::LiveBlocks(), 0);
}

TEST_F(DocumentListTest, FindRecordAtCountsPositionsFromOne) {
  FolderImage image;
  for (int i = 0; i < 4; ++i) image.AddDocument("Ann", "A.TXT", "a");
  ASSERT_TRUE(OpenImage(image));
  EXPECT_EQ(FindRecordAt(0), 0);
  EXPECT_EQ(FindRecordAt(5), 0);
  EXPECT_EQ(FindRecordAt(1), g_documentList.first);
  EXPECT_EQ(FindRecordAt(4), g_documentList.last);
  const HGLOBAL third = FindRecordAt(3);
  const auto* r = static_cast<const DocumentRecord*>(GlobalLock(third));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->documentId, 3);
  GlobalUnlock(third);
}

}  // namespace
}  // namespace kvr::testing
