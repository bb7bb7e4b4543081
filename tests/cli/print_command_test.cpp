// kvr print as a script runs it: where the index goes, what the PDF holds,
// and the exit status and message of every way it can fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/print/pdf_tools.h"

namespace {

using kvr::testing::PdfPages;
using kvr::testing::RunTool;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class PrintCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-print-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("KVR_PROFILE", P("win.ini").c_str(), 1);
    // No printer of the machine's may take a test's job.
    setenv("CUPS_SERVER", P("no-cups.sock").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir_.c_str(), 1);
    ASSERT_EQ(Kvr({"new", "L.KVR"}).status, 0);
    for (int i = 1; i <= 3; ++i) {
      std::ofstream(P("m" + std::to_string(i) + ".txt")) << "body\n";
      ASSERT_EQ(Kvr({"add", "L.KVR", "m" + std::to_string(i) + ".txt", "--to", "Ann"}).status, 0);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("KVR_PROFILE");
    unsetenv("CUPS_SERVER");
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Outcome Kvr(std::vector<std::string> args) {
    args.insert(args.begin(), KVR_BINARY);
    Outcome r;
    r.status = RunTool(args, P(".out"), P(".err"), dir_);
    r.out = Slurp(P(".out"));
    r.err = Slurp(P(".err"));
    unlink(P(".out").c_str());
    unlink(P(".err").c_str());
    return r;
  }

  std::string dir_;
};

TEST_F(PrintCommand, WritesThePdfAndSaysWhere) {
  const Outcome r = Kvr({"print", "L.KVR", "--pdf", "index.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Printed 1 page to " + P("index.pdf") + "\n");
  EXPECT_EQ(r.err, "");
  const auto pages = PdfPages(P("index.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][0].rfind("KVR 2.17", 0), 0u) << pages[0][0];
  EXPECT_NE(pages[0][0].find("FOLDER - L.KVR"), std::string::npos) << pages[0][0];
  EXPECT_NE(pages[0][0].find("Page 1"), std::string::npos) << pages[0][0];
  int documents = 0;
  for (const auto& line : pages[0]) documents += line.find("Ann") != std::string::npos ? 1 : 0;
  EXPECT_EQ(documents, 3);
}

TEST_F(PrintCommand, TheDefaultDeviceIsTheProfilesElseThePdfInDocuments) {
  Outcome r = Kvr({"print", "L.KVR"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Printed 1 page to " + P("KVR-INDEX.PDF") + "\n");
  EXPECT_EQ(PdfPages(P("KVR-INDEX.PDF")).size(), 1u);

  std::filesystem::create_directory(P("out"));
  std::ofstream(P("win.ini")) << "[windows]\ndevice=PDF,PDF," << P("out/FROM-PROFILE.PDF") << "\n";
  r = Kvr({"print", "L.KVR"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Printed 1 page to " + P("out/FROM-PROFILE.PDF") + "\n");
  EXPECT_EQ(PdfPages(P("out/FROM-PROFILE.PDF")).size(), 1u);
}

TEST_F(PrintCommand, AnEmptyFolderPrintsNothing) {
  ASSERT_EQ(Kvr({"new", "EMPTY.KVR"}).status, 0);
  const Outcome r = Kvr({"print", "EMPTY.KVR", "--pdf", "empty.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No page to print: nothing written to " + P("empty.pdf") + "\n");
  EXPECT_FALSE(std::filesystem::exists(P("empty.pdf")));
}

TEST_F(PrintCommand, FailuresSayWhatWasWrongAndLeaveNoFile) {
  std::filesystem::create_directory(P("sub"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status = 1;  // 2: the command line is wrong
  };
  const std::vector<Case> cases = {
      {{"print"}, "?kvr print takes one folder (kvr print --help)\n", 2},
      {{"print", "MISSING.KVR", "--pdf", "x.pdf"}, "?Open failed for file MISSING.KVR\n"},
      {{"print", "L.KVR", "--pdf", "x.pdf", "--printer", "Office"}, "?kvr print takes --pdf or --printer, not both\n", 2},
      {{"print", "L.KVR", "--printer", "Nowhere"}, "?Can't Print.\n"},
      {{"print", "L.KVR", "--printer", "two words"}, "?No such printer - two words\n"},
      {{"print", "L.KVR", "--pdf", "sub"}, "?Can't Print.\n"},
      {{"print", "L.KVR", "--pdf", "nodir/x.pdf"}, "?Can't Print.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + (c.args.size() > 2 ? c.args.back() : "") : "print");
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(P("x.pdf")));
  }
  // Only what was there before: the folder, its sources, the profile, sub.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.path().filename() != "win.ini" ? 1 : 0;
  EXPECT_EQ(entries, 5);
}

TEST_F(PrintCommand, CtrlCDuringTheJobLeavesTheOldFileAndNoScratch) {
  ASSERT_EQ(RunTool({MAKE_FOLDER_BINARY, P("BIG.KVR"), "20000"}, P(".made")), 0);
  unlink(P(".made").c_str());
  std::ofstream(P("index.pdf")) << "old";
  std::vector<std::string> args = {KVR_BINARY, "print", P("BIG.KVR"), "--pdf", P("index.pdf")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  auto scratchThere = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind(".kvr-print-", 0) == 0) return true;
    return false;
  };
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = scratchThere();
    if (!seen) usleep(5000);
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(seen) << "the job never started";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_FALSE(scratchThere());
  std::ifstream old(P("index.pdf"));
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(PrintCommand, HelpShowsTheOptions) {
  const Outcome r = Kvr({"print", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: kvr print FOLDER [--pdf FILE | --printer NAME]"), std::string::npos);
  const Outcome all = Kvr({"--help"});
  EXPECT_NE(all.out.find("print FOLDER"), std::string::npos);
}

}  // namespace
