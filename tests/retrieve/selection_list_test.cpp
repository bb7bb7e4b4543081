/*
 * Checks the list of record handles that stands for a selection, from building it to reading its
 * entries and freeing it, and the lookup of the record that g_shell.selectedIndex names. A memory
 * fault is set just before the call it is meant for and reset afterwards, because the faults and
 * the shell state are global and outlive the call.
 */
#include "retrieve/selection_list.h"

#include <gtest/gtest.h>

#include "common/shell_state.h"
#include "platform/memory.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/store/store_fixture.h"

namespace {

using kvr::testing::FolderImage;
using kvr::testing::StoreTest;

class SelectionListTest : public StoreTest {};

TEST_F(SelectionListTest, EntriesComeBackInOrderAndNothingOutsideTheList) {
  const HGLOBAL records[] = {0x101, 0x202, 0x303};
  const HGLOBAL list = MakeSelectionList(records, 3);
  ASSERT_NE(list, 0);
  EXPECT_EQ(SelectionCount(list), 3);
  EXPECT_EQ(SelectionEntry(list, 1), 0x101);
  EXPECT_EQ(SelectionEntry(list, 3), 0x303);
  EXPECT_EQ(SelectionEntry(list, 0), 0);
  EXPECT_EQ(SelectionEntry(list, 4), 0);
  const int before = kvr::memory_faults::LiveBlocks();
  FreeSelectionList(list);
  EXPECT_EQ(kvr::memory_faults::LiveBlocks(), before - 1);
}

TEST_F(SelectionListTest, AFailedAllocationMakesNoList) {
  const HGLOBAL records[] = {0x101};
  const int before = kvr::memory_faults::LiveBlocks();
  kvr::memory_faults::FailAllocation(1);
  EXPECT_EQ(MakeSelectionList(records, 1), 0);
  // This time the lock is what fails, so the block count below also shows that a block already
  // allocated is given back.
  kvr::memory_faults::FailLock(1);
  EXPECT_EQ(MakeSelectionList(records, 1), 0);
  kvr::memory_faults::Reset();
  EXPECT_EQ(kvr::memory_faults::LiveBlocks(), before);
}

TEST_F(SelectionListTest, SelectedIndexNamesTheRecordAndMinusOneTheFirst) {
  bool lockFailed = true;
  EXPECT_EQ(RecordAtSelectedIndex(&lockFailed), 0) << "no folder open";
  EXPECT_FALSE(lockFailed);

  FolderImage image;
  image.AddDocument("Ann", "A       TXT ", "one");
  image.AddDocument("Bob", "B       TXT ", "two");
  ASSERT_TRUE(OpenImage(image));
  // -1 picks the first record, as 0 does; 2 is past the end of two documents and gives no handle,
  // without counting as a failed lock.
  struct Case {
    short selected;
    int expectedId;  // 0: none
  } cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 0}};
  for (const Case& c : cases) {
    g_shell.selectedIndex = c.selected;
    const HGLOBAL h = RecordAtSelectedIndex(&lockFailed);
    EXPECT_FALSE(lockFailed);
    if (c.expectedId == 0) {
      EXPECT_EQ(h, 0) << c.selected;
      continue;
    }
    ASSERT_NE(h, 0) << c.selected;
    const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->documentId, c.expectedId) << c.selected;
    GlobalUnlock(h);
  }
  // A handle of 0 alone could mean that there is no such record; the flag tells the failed lock
  // apart.
  g_shell.selectedIndex = 1;
  kvr::memory_faults::FailLock(1);
  EXPECT_EQ(RecordAtSelectedIndex(&lockFailed), 0);
  EXPECT_TRUE(lockFailed);
  kvr::memory_faults::Reset();
  g_shell.selectedIndex = -1;
}

}  // namespace
