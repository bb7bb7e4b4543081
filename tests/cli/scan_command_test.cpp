// kvr scan against SANE's own test scanner (the "test" backend of libsane),
// named in a dll.conf of the test's own, found through SANE_CONFIG_DIR: what
// is filed, the PDF it is, and the message and status of each failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/print/pdf_tools.h"

namespace {

using kvr::testing::PdfPageCount;
using kvr::testing::RunTool;

using Outcome = kvr::testing::ToolOutcome;

class ScanCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-scan-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("KVR_PROFILE", P("win.ini").c_str(), 1);
    setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);  // the scan's scratch directory
    std::filesystem::create_directory(P("sane"));
    setenv("SANE_CONFIG_DIR", P("sane").c_str(), 1);
    Backends("test\n");
    ASSERT_EQ(Kvr({"new", "S.KVR"}).status, 0);
    const Outcome list = Kvr({"scan", "--list"});
    if (list.out.find("test:0") == std::string::npos) {
      GTEST_SKIP() << "SANE's test backend is not installed (libsane1): " << list.err;
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    for (const char* name : {"KVR_PROFILE", "XDG_CACHE_HOME", "TMPDIR", "SANE_CONFIG_DIR"}) unsetenv(name);
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Backends(const std::string& lines) { std::ofstream(P("sane/dll.conf")) << lines; }
  Outcome Kvr(std::vector<std::string> args) {
    args.insert(args.begin(), KVR_BINARY);
    return kvr::testing::RunToolIn(args, dir_);
  }
  // The filed document's PDF, extracted; its pages as pdfinfo counts them.
  int FiledPages(const std::string& id) {
    const std::string pdf = P("doc" + id + ".pdf");
    if (Kvr({"extract", "S.KVR", id, pdf}).status != 0) return -1;
    return PdfPageCount(pdf);
  }
  // Nothing of a scan may stay behind in the scratch directory.
  bool ScratchLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("kvr-scan-", 0) == 0) return true;
    }
    return false;
  }
  std::string dir_;
};

TEST_F(ScanCommand, ListsTheTestScanners) {
  const Outcome list = Kvr({"scan", "--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out.rfind("test:0\t", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("\ntest:1\t"), std::string::npos) << list.out;
}

TEST_F(ScanCommand, PagesBecomeOnePdfFiledWithTheFieldsGiven) {
  const struct {
    std::vector<std::string> options;
    int pages;
  } cases[] = {
      {{"--pages", "2", "--to", "Harrow Bank", "--subject", "Statement", "--date", "3/4/1993"}, 2},
      {{"--mode", "Lineart", "--resolution", "100"}, 1},
      {{"--mode", "Color", "--resolution", "75", "--feeder", "--device", "test:1"}, 10},  // the test feeder holds ten
  };
  int id = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan", "S.KVR"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome scan = Kvr(args);
    ASSERT_EQ(scan.status, 0) << scan.err;
    ++id;
    EXPECT_NE(scan.out.find("as document " + std::to_string(id)), std::string::npos) << scan.out;
    EXPECT_EQ(FiledPages(std::to_string(id)), c.pages) << c.options[1];
  }
  const std::string index = Kvr({"list", "S.KVR"}).out;
  EXPECT_NE(index.find(" 3/ 4/93 Harrow Bank"), std::string::npos) << index;
  EXPECT_NE(index.find("Statement"), std::string::npos) << index;
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(ScanCommand, APdfAloneWithProgressForTheProgramThatAsked) {
  const Outcome scan = Kvr({"scan", "--pdf", P("two.pdf"), "--pages", "2", "--progress", "--resolution", "100"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(PdfPageCount(P("two.pdf")), 2);
  EXPECT_EQ(scan.out.rfind("scanning 1 2\n", 0), 0u) << scan.out;
  const size_t second = scan.out.find("scanning 2 2\n"), reading = scan.out.find("reading 1 2\nreading 2 2\n");
  EXPECT_TRUE(second != std::string::npos && reading != std::string::npos && second < reading) << scan.out;
  EXPECT_EQ(Kvr({"scan", "--pdf", P("x.pdf"), "--to", "Ann"}).status, 2) << "--pdf files nothing";
  EXPECT_FALSE(std::filesystem::exists(P("x.pdf")));
}

TEST_F(ScanCommand, FailuresSayWhyAndFileNothing) {
  const struct {
    std::vector<std::string> args;
    std::string backends;
    int status;
    const char* message;
  } cases[] = {
      {{"scan", "S.KVR", "--device", "test:7"}, "test\n", 1, "?Scanner not found - test:7"},
      {{"scan", "S.KVR"}, "", 1, "?No scanner found"},
      {{"scan", "--list"}, "", 1, "?No scanner found"},
      {{"scan", "NONE.KVR", "--device", "test:0"}, "test\n", 1, "?"},
      {{"scan", "S.KVR", "--pages", "2", "--feeder"}, "test\n", 2, "?kvr scan takes --pages or --feeder, not both"},
      {{"scan", "S.KVR", "--mode", "Sepia"}, "test\n", 2, "?Bad mode - Sepia (Lineart, Gray or Color)"},
      {{"scan", "S.KVR", "--resolution", "20"}, "test\n", 2, "?Bad resolution - 20 (50 to 1200)"},
      {{"scan", "S.KVR", "--pages", "0"}, "test\n", 2, "?Bad page count - 0 (1 to 500)"},
  };
  for (const auto& c : cases) {
    Backends(c.backends);
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(Kvr({"list", "S.KVR"}).out.find("scan"), std::string::npos) << "nothing was filed";
  EXPECT_FALSE(ScratchLeft());
}

}  // namespace
