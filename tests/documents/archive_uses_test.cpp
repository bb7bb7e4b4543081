// What the pre-fill, Find and View make of the archive's formats: a Word 97
// file's summary in the fields, its text from the piece table where View
// took the bytes from 384 on, and its words found wherever they are stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "intake/add_prefill.h"
#include "platform/memory.h"
#include "retrieve/document_text.h"
#include "retrieve/find.h"
#include "retrieve/view_layout.h"
#include "store/add_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/documents/archive_fixtures.h"
#include "tests/store/store_fixture.h"

namespace {

namespace fx = kvr::fixtures;
using kvr::documents::DocumentKind;
using kvr::testing::FolderImage;
using kvr::testing::StoreTest;

std::vector<uint8_t> Vec(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

fx::WordSpec Minutes() {
  fx::WordSpec spec;
  spec.fastSaved = true;
  spec.pieces = {{"Minutes of the fence committee\r"}, {"The kingfisher nests by the weir.\r", false}};
  return spec;
}

class ArchiveUses : public StoreTest {
 protected:
  std::vector<std::string> Hits(const char* pattern) {
    std::vector<std::string> names;
    kvr::retrieve::Find(pattern, kSearchText, [&](HGLOBAL, const DocumentRecord& r) { names.emplace_back(r.to); });
    return names;
  }
  std::vector<std::string> View(int n) {
    HGLOBAL h = g_documentList.first;
    for (int i = 1; i < n && h != 0; ++i) {
      const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
      const HGLOBAL next = r->next;
      GlobalUnlock(h);
      h = next;
    }
    std::vector<std::string> lines;
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    TextLayout layout;
    layout.capacity = layout.clientWidth = 40;
    LayOutDocument(g_folder.stream, *record, layout, [&](const char* line) { lines.emplace_back(line); });
    GlobalUnlock(h);
    return lines;
  }
  void TearDown() override {
    std::string error;
    kvr::retrieve::ClearTextCache(&error);
    StoreTest::TearDown();
  }
};

TEST_F(ArchiveUses, ThePrefillTakesTheSummaryOfAnyOfTheCompoundDocuments) {
  const std::string summary = fx::MakeSummary(1252, "Fence minutes", "Dana Whitcombe", "Harrow Lane");
  const struct {
    const char* name;
    std::string bytes;
    DocumentKind kind;
  } cases[] = {
      {"minutes.doc", fx::MakeWord97(Minutes(), summary), DocumentKind::Doc},
      // A workbook named .doc is read as what it is.
      {"budget.doc",
       fx::MakeCompound({{"Workbook", fx::MakeWorkbookStream("S", {"x"}, "y", {})}, {"\005SummaryInformation", summary}}),
       DocumentKind::Xls},
      {"talk.ppt",
       fx::MakeCompound({{"PowerPoint Document", fx::MakePowerPointStream({{"t"}})}, {"\005SummaryInformation", summary}}),
       DocumentKind::Ppt},
  };
  for (const auto& c : cases) {
    kvr::testing::WriteFile(Path(c.name), Vec(c.bytes));
    AddRequest request;
    const PrefillResult found = PrefillAddRequest((DosDir() + c.name).c_str(), request);
    EXPECT_EQ(found.document, c.kind) << c.name;
    EXPECT_STREQ(request.to, "Fence minutes") << c.name;
    EXPECT_STREQ(request.from, "Dana Whitcombe") << c.name;
    EXPECT_STREQ(request.subject, "Harrow Lane") << c.name;
  }
}

TEST_F(ArchiveUses, ViewAndFindUseTheWordTextNotTheStoredBytes) {
  FolderImage image;
  image.AddDocument("word", "MINUTES.DOC", fx::MakeWord97(Minutes(), ""));
  image.AddDocument("perfect", "LETTER.WP", fx::MakeWordPerfect51({"A letter about the heron."}));
  ASSERT_TRUE(OpenImage(image));
  EXPECT_EQ(View(1), (std::vector<std::string>{"Minutes of the fence committee", "The kingfisher nests by the weir."}));
  EXPECT_EQ(View(2), (std::vector<std::string>{"A letter about the heron."}));
  // The UTF-16 piece's words are found; so are the 8-bit piece's.
  EXPECT_EQ(Hits("kingfisher"), std::vector<std::string>{"word"});
  EXPECT_EQ(Hits("fence committee"), std::vector<std::string>{"word"});
  EXPECT_EQ(Hits("heron"), std::vector<std::string>{"perfect"});
  CloseFolder();
}

}  // namespace
