// Scanned paper read by OCR: page images drawn here from a known letter
// (ImageMagick draws the text, leptonica writes the image-only PDF), filed,
// then viewed and searched as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "documents/document_reader.h"
#include "platform/memory.h"
#include "retrieve/document_text.h"
#include "retrieve/find.h"
#include "retrieve/keep_texts.h"
#include "retrieve/view_layout.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "tests/documents/image_pdf_fixture.h"
#include "tests/retrieve/one_core.h"
#include "tests/store/store_fixture.h"

namespace {

using kvr::documents::DocumentKind;
using kvr::testing::FolderImage;
using kvr::testing::StoreTest;

// The letter's two pages, a text line each line as it is drawn.
const char kPageOne[] =
    "Dear Mrs Hallorway, thank you for your letter\n"
    "of the fourth. The boiler in the cellar was\n"
    "serviced on Tuesday and the engineer\n"
    "found the pressure valve worn. A new valve\n"
    "has been ordered and will be fitted next week.";
const char kPageTwo[] =
    "The invoice for the work follows separately.\n"
    "Our records mention a zebrafinch painted\n"
    "on the garden gate beside the old shed.";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Slurp(const std::string& path) {
  const std::vector<uint8_t> bytes = kvr::testing::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

class Ocr : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (!Shell("command -v convert")) GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(Page(kPageOne, "one.png"));
    ASSERT_TRUE(Page(kPageTwo, "two.png"));
  }

  // A page as a 200 dpi scanner gives it: black text on white, gray.
  bool Page(const char* text, const std::string& name) {
    return Shell("convert -size 1400x420 xc:white -colorspace Gray -density 200 -pointsize 15 -fill black -annotate +60+70 " +
               Quoted(text) + " -strip " + Quoted(Path(name)));
  }

  // The two pages as one file (convert's options, then the output name).
  std::string BothPages(const std::string& options, const std::string& name) {
    EXPECT_TRUE(Shell("convert " + Quoted(Path("one.png")) + " " + Quoted(Path("two.png")) + " " + options + " " +
                    Quoted(Path(name))));
    return Slurp(Path(name));
  }

  std::vector<std::string> Hits(const char* pattern) {
    std::vector<std::string> names;
    kvr::retrieve::Find(pattern, kSearchText, [&](HGLOBAL, const DocumentRecord& r) {
      std::string to(r.to);
      to.erase(to.find_last_not_of(' ') + 1);
      names.push_back(to);
    });
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Viewed(int n) {
    const HGLOBAL h = FindRecordAt(n);
    std::string text;
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    TextLayout layout;
    layout.capacity = layout.clientWidth = 60;
    LayOutDocument(g_folder.stream, *record, layout, [&](const char* line) { text += std::string(line) + "\n"; });
    GlobalUnlock(h);
    return text;
  }

  void TearDown() override {
    std::string error;
    EXPECT_TRUE(kvr::retrieve::ClearTextCache(&error)) << error;
    StoreTest::TearDown();
  }
};

// The share of the passage's words that the text holds, each as often as the passage has it.
double WordsFound(const std::string& passage, const std::string& text) {
  std::multiset<std::string> seen;
  for (const std::string& word : Words(text)) seen.insert(word);
  const std::vector<std::string> wanted = Words(passage);
  size_t found = 0;
  for (const std::string& word : wanted) {
    const auto at = seen.find(word);
    if (at == seen.end()) continue;
    seen.erase(at);
    ++found;
  }
  return static_cast<double>(found) / static_cast<double>(wanted.size());
}

TEST_F(Ocr, EveryKindOfScanIsViewedAndSearchedByItsWords) {
  ASSERT_TRUE(Shell("convert " + Quoted(Path("one.png")) + " -rotate 90 " + Quoted(Path("turned.png"))));
  ASSERT_TRUE(Shell("convert " + Quoted(Path("one.png")) + " -rotate 180 " + Quoted(Path("upside.png"))));
  ASSERT_TRUE(Shell("convert " + Quoted(Path("one.png")) + " -colorspace sRGB -fill '#2040a0' -opaque black -quality 85 " +
                  Quoted(Path("photo.jpg"))));
  const std::string both = std::string(kPageOne) + "\n" + kPageTwo;
  const struct {
    const char* to;
    std::string bytes;
    const char* passage;
    DocumentKind kind;
  } scans[] = {
      {"png", Slurp(Path("one.png")), kPageOne, DocumentKind::Image},
      {"jpeg", Slurp(Path("photo.jpg")), kPageOne, DocumentKind::Image},
      {"turned", Slurp(Path("turned.png")), kPageOne, DocumentKind::Image},
      {"upside", Slurp(Path("upside.png")), kPageOne, DocumentKind::Image},
      {"tiff", BothPages("-compress lzw", "both.tif"), both.c_str(), DocumentKind::Image},
      {"fax", BothPages("-monochrome -compress Group4", "fax.tif"), both.c_str(), DocumentKind::Image},
      {"pdf", kvr::fixtures::ImageOnlyPdf({Path("one.png"), Path("two.png")}, 200), both.c_str(), DocumentKind::Pdf},
  };
  FolderImage image;
  for (const auto& scan : scans) {
    ASSERT_FALSE(scan.bytes.empty()) << scan.to;
    kvr::documents::Document document;
    ASSERT_TRUE(kvr::documents::ReadDocument(reinterpret_cast<const unsigned char*>(scan.bytes.data()),
                                             scan.bytes.size(), false, &document))
        << scan.to;
    EXPECT_EQ(document.kind, scan.kind) << scan.to;
    EXPECT_TRUE(document.to.empty() && document.from.empty() && document.subject.empty()) << scan.to;
    image.AddDocument(scan.to, "SCAN.DAT", scan.bytes);
  }
  ASSERT_TRUE(OpenImage(image));
  for (int i = 0; i < static_cast<int>(std::size(scans)); ++i) {
    const std::string text = Viewed(i + 1);
    EXPECT_GE(WordsFound(scans[i].passage, text), 0.9) << scans[i].to << " shows:\n" << text;
  }
  EXPECT_EQ(Hits("zebrafinch"), (std::vector<std::string>{"fax", "pdf", "tiff"})) << "a word of page two";
  const std::vector<std::string> all = {"fax", "jpeg", "pdf", "png", "tiff", "turned", "upside"};
  EXPECT_EQ(Hits("YOUR LETTER OF THE FOURTH"), all) << "a phrase across a line, case folded";
  EXPECT_EQ(Hits("Hallorway"), all);
  CloseFolder();
}

TEST_F(Ocr, DamagedAndOversizedImagesGiveNoText) {
  std::string fax = BothPages("-monochrome -compress Group4", "fax.tif");
  ASSERT_GT(fax.size(), 200u);
  std::string scrambled = fax;
  for (size_t i = 8; i < scrambled.size(); i += 3) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  std::string cut = fax.substr(0, fax.size() / 3);
  std::string png = Slurp(Path("one.png"));
  std::string pngCut = png.substr(0, png.size() / 2);
  // A PNG header claiming 20000 x 20000 pixels, 400 megapixels.
  std::string huge = png;
  const unsigned char side[4] = {0x00, 0x00, 0x4E, 0x20};
  huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  const struct {
    const char* what;
    const std::string& bytes;
  } cases[] = {{"scrambled fax", scrambled}, {"cut fax", cut}, {"cut png", pngCut}, {"huge png", huge},
               {"bare tiff header", std::string("II*\0\x08\0\0\0", 8)}};
  for (const auto& c : cases) {
    kvr::documents::Document document;
    const bool read = kvr::documents::ReadDocument(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                                                   true, &document);
    EXPECT_TRUE(!read || Words(document.text).size() < 5) << c.what << " gave: " << document.text;
  }
  // Filed, such a scan is searched and viewed as stored, as any document its reader fails on.
  FolderImage image;
  image.AddDocument("cut", "CUT.TIF", cut);
  ASSERT_TRUE(OpenImage(image));
  EXPECT_TRUE(Hits("boiler").empty());
  CloseFolder();
}

size_t CacheEntries() {
  std::error_code e;
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kvr::retrieve::TextCacheDirectory(), e)) {
    n += entry.path().filename().string().rfind("text-", 0) == 0;
  }
  return n;
}

TEST_F(Ocr, TextsKeptAtFilingAreReadyForTheFirstSearchAndAStopLeavesTheRest) {
  const std::string png = Slurp(Path("one.png"));
  FolderImage image;
  for (const char* to : {"first", "second", "third"}) image.AddDocument(to, "SCAN.PNG", png);
  image.AddDocument("plain", "NOTE.TXT", "no scan at all\r\n");
  ASSERT_TRUE(OpenImage(image));
  std::vector<std::pair<int, int>> calls;
  {
    // One worker: the answer to the first document's progress is heard before
    // a second is taken, so a stop leaves exactly two to the first search.
    const kvr::testing::OneCore one;
    kvr::retrieve::KeepDocumentTexts({3, 1, 2}, [&](int done, int total) {
      calls.emplace_back(done, total);
      return done < 1;  // Cancel once the first is read
    });
  }
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(CacheEntries(), 1u) << "the rest is left to the first search";
  kvr::retrieve::KeepDocumentTexts({1, 2, 3, 4}, {});
  EXPECT_EQ(CacheEntries(), 3u) << "one entry a scan; a plain text keeps no entry";
  EXPECT_EQ(Hits("hallorway"), (std::vector<std::string>{"first", "second", "third"}));
  CloseFolder();
}

}  // namespace
