// Find over a folder: the hits, their order and count, on one thread and on
// several, against the rules of the index test and of the runs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "retrieve/find.h"
#include "retrieve/selection_list.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/retrieve/one_core.h"
#include "tests/retrieve/run_by_run.h"
#include "tests/store/store_fixture.h"

namespace kvr::retrieve {
namespace {

using kvr::format::kDeletedFlag;
using kvr::format::kExternalFlag;
using rules::Folded;
using rules::RunByRun;

class FindTest : public kvr::testing::StoreTest {
 protected:
  void TearDown() override {
    SetTextBytesPerThread(8ull * 1024 * 1024);
    CloseFolder();
    StoreTest::TearDown();
  }

  // The Document IDs Find reports, in the order it reports them; the count
  // it returns must be their number.
  static std::vector<int> Hits(const char* typed, WORD options) {
    std::vector<int> ids;
    const int count = Find(typed, options, [&](HGLOBAL, const DocumentRecord& r) { ids.push_back(r.documentId); });
    EXPECT_EQ(count, static_cast<int>(ids.size()));
    EXPECT_EQ(g_currentHandle, 0);
    return ids;
  }
};

struct Filed {
  std::string to;
  std::string body;
  uint16_t flags;
};

TEST_F(FindTest, ThreadsReportWhatOneThreadReports) {
  std::mt19937 random(1218);
  static const char* const words[] = {"the", "Harrow", "lane", "boundary", "Smith", "fence", "\t", "\r\n", "\x85"};
  std::vector<Filed> filed;
  kvr::testing::FolderImage image;
  for (int d = 1; d <= 300; ++d) {
    Filed f{d % 17 == 0 ? "Harrow Lane office" : "Marta Quill", "", 0};
    const size_t length = random() % 4000 + (d % 50 == 0 ? 40000 : 0);
    while (f.body.size() < length) {
      f.body += words[random() % std::size(words)];
      f.body += random() % 5 == 0 ? "" : " ";
    }
    if (d % 23 == 0) f.flags = kDeletedFlag;
    if (d % 29 == 0) {  // its body is where it lies, which is never searched
      f.flags = kExternalFlag;
      f.body = std::string("B:\\HARROW.TXT") + '\0';
    }
    image.AddDocument(f.to, "NOTE" + std::to_string(d) + ".TXT", f.body, f.flags);
    filed.push_back(f);
  }
  ASSERT_TRUE(OpenImage(image));
  size_t found = 0;

  for (const char* typed : {"harrow lane", "Smith", "fence the", "boundary\tthe", "HARROW LANE BOUNDARY", "zqxjv"}) {
    for (const WORD options : {WORD(kSearchIndex | kSearchText), WORD(kSearchText), WORD(kSearchText | kMatchCase)}) {
      std::vector<int> expected;
      for (size_t i = 0; i < filed.size(); ++i) {
        const Filed& f = filed[i];
        if (f.flags & kDeletedFlag) continue;
        const bool index = (options & kSearchIndex) && Folded(f.to).find(Folded(typed)) != std::string::npos;
        const bool text = !(f.flags & kExternalFlag) && RunByRun(f.body, typed, (options & kMatchCase) != 0);
        if (index || text) expected.push_back(static_cast<int>(i) + 1);
      }
      found += expected.size();
      {
        const kvr::testing::OneCore one;
        EXPECT_EQ(Hits(typed, options), expected) << "one thread, \"" << typed << "\", options " << options;
      }
      SetTextBytesPerThread(1);
      EXPECT_EQ(Hits(typed, options), expected) << "threads, \"" << typed << "\", options " << options;
    }
  }
  EXPECT_GT(found, 500u);  // hits enough that their order means something
}

}  // namespace
}  // namespace kvr::retrieve
