// Damaged variants of a sound folder, one changed byte each over the header, a
// block link and whole entries: whatever kvr check rejects, open refuses with
// nothing written; whatever it accepts stays sound through an add and a delete.
#include <set>

#include "common/settings.h"
#include "store/add_document.h"
#include "store/delete_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

class DamagedFolder : public StoreTest {
 protected:
  std::vector<std::string> Check() { return CheckMessages(Path("D.KVR")); }
};

TEST_F(DamagedFolder, WhatCheckRejectsOpenRefusesAndWhatItAcceptsStaysSound) {
  g_settingsWord = kColumnBits;
  WriteText(Path("NEW.TXT"), "new");
  FolderImage image;
  for (int i = 0; i < 129; ++i) image.AddDocument("Ann", "A.TXT", "body", i == 5 ? kDeletedFlag : 0);

  std::set<long> offsets;
  for (long at = 0; at < 16; ++at) offsets.insert(at);
  for (long at = 0; at < kEntrySize; ++at) {
    offsets.insert(image.SlotOffset(1) + at);
    offsets.insert(image.SlotOffset(129) + at);
  }
  for (long at = 0; at < kBlockLinkSize; ++at) offsets.insert(256 + at);
  offsets.insert(image.SlotOffset(128));      // the last slot of the first block
  offsets.insert(image.SlotOffset(129) + 128);  // the free slot after the last entry
  int refused = 0;
  int accepted = 0;
  for (const long at : offsets) {
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      auto bytes = image.bytes;
      if (bytes[static_cast<size_t>(at)] == value) continue;
      bytes[static_cast<size_t>(at)] = value;
      const std::string what = "byte " + std::to_string(at) + " = " + std::to_string(value);
      WriteFile(Path("D.KVR"), bytes);
      const auto problems = Check();
      boxes_->Clear();
      const bool opened = OpenFolder("D.KVR");
      if (!problems.empty()) {
        ++refused;
        EXPECT_FALSE(opened) << what;
        EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Damaged folder file D.KVR: " + problems[0]}) << what;
        EXPECT_TRUE(SameBytes(ReadFile(Path("D.KVR")), bytes)) << what;
        continue;
      }
      ++accepted;
      ASSERT_TRUE(opened) << what;
      const long count = g_documentList.count;
      g_addRequest = AddRequest{};
      std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%s", (DosDir() + "NEW.TXT").c_str());
      EXPECT_EQ(AddDocument(), kAddFiled) << what;
      EXPECT_EQ(g_documentList.count, count + 1) << what;
      EXPECT_EQ(MarkDocumentDeleted(1), kDeleteDone) << what;
      CloseFolder();
      EXPECT_EQ(Check(), std::vector<std::string>{}) << what;
      ASSERT_TRUE(OpenFolder("D.KVR")) << what;
      EXPECT_EQ(g_documentList.count, count + 1) << what;
      CloseFolder();
    }
  }
  // Both kinds were met: fields that carry structure and fields that carry text.
  EXPECT_GT(refused, 100);
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kvr::testing
