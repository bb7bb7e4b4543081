#include "platform/file_io.h"
#include "platform/memory.h"
#include "store/delete_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

class DeleteTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 1; i <= 5; ++i) {
      if (i == 4) {
        image_.AddDocument("Ann", "A.TXT", std::string("ARCHIVE1:\\") + '\0', kExternalFlag);
      } else {
        image_.AddDocument("Ann", "A.TXT", "body");
      }
    }
    ASSERT_TRUE(OpenImage(image_));
  }
  WORD FlagsInMemory(long n) {
    const HGLOBAL h = FindRecordAt(n);
    const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
    const WORD flags = r ? r->flags : 0xFFFF;
    GlobalUnlock(h);
    return flags;
  }
  FolderImage image_;
};

TEST_F(DeleteTest, MarksOnlyTheFlagsWordOfThatDocument) {
  bool written = false;
  EXPECT_EQ(MarkDocumentDeleted(3, &written), kDeleteDone);
  EXPECT_TRUE(written);
  EXPECT_EQ(MarkDocumentDeleted(4), kDeleteDone);
  EXPECT_EQ(FlagsInMemory(3), 1);
  EXPECT_EQ(FlagsInMemory(4), 3);
  EXPECT_TRUE(boxes_->texts().empty());

  auto expected = image_.bytes;
  PutWord(&expected[static_cast<size_t>(image_.SlotOffset(3) + kFlagsAt)], 1);
  PutWord(&expected[static_cast<size_t>(image_.SlotOffset(4) + kFlagsAt)], 3);
  EXPECT_EQ(ReadFile(Path("TEST.KVR")), expected) << "flushed at once, nothing else changed";

  // Again: the same word, no message. Reopened: still listed, still deleted.
  EXPECT_EQ(MarkDocumentDeleted(3), kDeleteDone);
  EXPECT_TRUE(boxes_->texts().empty());
  CloseFolder();
  ASSERT_TRUE(OpenFolder("TEST.KVR"));
  EXPECT_EQ(g_documentList.count, 5);
  EXPECT_EQ(FlagsInMemory(3), 1);
  EXPECT_EQ(ReadFile(Path("TEST.KVR")), expected);
}

TEST_F(DeleteTest, NumbersThatNameNoDocumentChangeNothing) {
  for (const char* typed : {"0", "-2", "abc", "6", "", "  "}) {
    EXPECT_EQ(MarkDocumentDeleted(ParseDocumentNumber(typed)), kDeleteNotFound) << typed;
  }
  EXPECT_TRUE(boxes_->texts().empty());
  EXPECT_EQ(ReadFile(Path("TEST.KVR")), image_.bytes);
}

TEST_F(DeleteTest, ParseDocumentNumberReadsLeadingDigits) {
  struct Case {
    const char* text;
    long value;
  } cases[] = {{"7abc", 7}, {"  12", 12}, {"+3", 3}, {"-4", -4}, {"x7", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseDocumentNumber(c.text), c.value) << c.text;
  // Saturates, never wraps round into a real ID.
  EXPECT_GT(ParseDocumentNumber("99999999999999999999"), 65535);
}

TEST_F(DeleteTest, FailuresAreReportedAndTheFlagStaysInMemory) {
  kvr::io_faults::FailWriteNumber(1);  // the flags word
  bool written = true;
  EXPECT_EQ(MarkDocumentDeleted(2, &written), kDeleteDone);
  EXPECT_FALSE(written);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Delete;Write Failed 32. -  1."});
  EXPECT_EQ(FlagsInMemory(2), 1);
  kvr::io_faults::Reset();

  boxes_->Clear();
  kvr::io_faults::FailNextFlush();
  EXPECT_EQ(MarkDocumentDeleted(5, &written), kDeleteDone);
  EXPECT_FALSE(written);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Delete;Write Failed 32. -  1."});

  boxes_->Clear();
  kvr::memory_faults::FailLock(1);
  EXPECT_EQ(MarkDocumentDeleted(3), kDeleteDone);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?GlobalLock Failed; Delete. -  1."});
  EXPECT_EQ(FlagsInMemory(3), 0);
}

TEST_F(DeleteTest, NoFolderOpenFindsNothing) {
  CloseFolder();
  EXPECT_EQ(MarkDocumentDeleted(1), kDeleteNotFound);
  EXPECT_TRUE(boxes_->texts().empty());
}

}  // namespace
}  // namespace kvr::testing
