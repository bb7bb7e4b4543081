// Runs the real kvr binary as a script would, in a scratch directory with its
// own profile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/folder_format.h"

extern char** environ;

namespace {

using namespace kvr::format;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KvrCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvr-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("KVR_PROFILE", (dir_ + "/win.ini").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("KVR_PROFILE");
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(P(name), std::ios::binary) << bytes;
  }

  Outcome Kvr(std::vector<std::string> args) {
    args.insert(args.begin(), KVR_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = P(".out"), err = P(".err");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  std::string dir_;
};

TEST_F(KvrCommand, NewAddListDeleteCheck) {
  Write("mail.txt", "To: Ann Archer\r\nFrom: Bob Baker\r\nSubject: Budget for 1994\r\n\r\nHello\r\n");
  Outcome r = Kvr({"new", "LETTERS"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(P("LETTERS.KVR")), 16644u);

  r = Kvr({"add", P("LETTERS.KVR"), P("mail.txt"), "--date", "3/5/1993"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("as document 1"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(P("mail.txt"))) << "the source is kept unless asked";

  r = Kvr({"add", "LETTERS.KVR", "mail.txt", "--to", "a To longer than nineteen", "--subject", "Second"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = Kvr({"list", "LETTERS.KVR", "--columns", "id,date,to,subject"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::stringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("      ID   Date          To           ", 0), 0u) << lines[0];
  // Extracted fields are padded to their width and cut to the 19 the dialog keeps.
  EXPECT_EQ(lines[1].rfind("       1  3/ 5/93 Ann Archer           Budget for 1994", 0), 0u) << lines[1];
  // The second add's date is the file's time stamp (a year past 99 widens the line).
  EXPECT_NE(lines[2].find(" a To longer than ni  Second"), std::string::npos) << lines[2];

  r = Kvr({"delete", "LETTERS.KVR", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kvr({"list", "LETTERS.KVR", "--columns", "id"});
  EXPECT_EQ(r.out, "      ID\n       1\n       2  [deleted]\n");

  r = Kvr({"check", "LETTERS.KVR"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string bytes = Slurp(P("LETTERS.KVR"));
  EXPECT_EQ(GetWord(reinterpret_cast<const uint8_t*>(bytes.data()) + kLastIdAt), 2);
}

TEST_F(KvrCommand, FailuresExitNonZeroWithTheProgramsMessageAndChangeNothing) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  Write("ok.txt", "readable");
  const std::string before = Slurp(P("F.KVR"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"new", "F.KVR"}, "?Open Failed, File already exits - F.KVR"},
      {{"add", "F.KVR", "missing.txt"}, "?Open failed for - "},
      // The readable first file is not filed either.
      {{"add", "F.KVR", "ok.txt", "missing.txt"}, "?Open failed for - "},
      {{"add", "NOPE.KVR", "ok.txt"}, "?Open failed for file NOPE.KVR"},
      {{"delete", "F.KVR", "1"}, "?No document 1 in F.KVR"},
      {{"list", "F.KVR", "--columns", "colour"}, "?Unknown columns colour"},
      {{"add", "F.KVR"}, "?kvr add takes a folder and at least one file"},
      {{"list", "F.KVR", "--bogus"}, "?Unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
}

TEST_F(KvrCommand, NamesTheFolderCannotCarryAreRefusedNotReplaced) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // The files a replaced or split name would reach instead.
  Write("?.txt", "the wrong file");
  std::filesystem::create_directory(P("back"));
  Write("back/slash.txt", "the wrong file");
  Write("\xFF.txt", "the file named");
  Write("back\\slash.txt", "the file named");
  const std::string before = Slurp(P("F.KVR"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "F.KVR", "\xFF.txt"}, "?Name cannot be used - " + P("\xFF.txt")},
      {{"add", "F.KVR", "back\\slash.txt"}, "?Name cannot be used - " + P("back\\slash.txt")},
      {{"add", "F.KVR", P("\xCE\xA9.txt")}, "?Name cannot be used - " + P("\xCE\xA9.txt")},
      {{"new", "\xFF"}, "?Name cannot be used - \xFF"},
      {{"new", "a\\b"}, "?Name cannot be used - a\\b"},
      {{"list", "\xFF.KVR"}, "?Name cannot be used - \xFF.KVR"},
      {{"check", "\xFF.KVR"}, "?Name cannot be used - \xFF.KVR"},
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.message + "\n");
  }
  EXPECT_EQ(Slurp(P("F.KVR")), before);
  EXPECT_FALSE(std::filesystem::exists(P("\xFF.KVR")));
  EXPECT_FALSE(std::filesystem::exists(P("a\\b.KVR")));
}

TEST_F(KvrCommand, AHostPathNoDriveHoldsIsRefused) {
  // C: is mapped away from the host root: the scratch directory lies outside it.
  std::filesystem::create_directory(P("c"));
  Write("win.ini", "[Drives]\nC=" + P("c") + "\n");
  Write("x.txt", "outside");
  const Outcome made = Kvr({"new", P("c/F")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = Slurp(P("c/F.KVR"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "C:\\F.KVR", P("x.txt")}, "?No drive holds - " + P("x.txt")},
      {{"add", "C:\\F.KVR", "x.txt"}, "?No drive holds - " + P("x.txt")},
      {{"new", P("G")}, "?No drive holds - " + P("G")},
      {{"list", P("c/F.KVR")}, ""},  // inside C: it works
  };
  for (const auto& c : cases) {
    const Outcome r = Kvr(c.args);
    EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << c.args[1] << r.err;
    EXPECT_EQ(r.err, c.message.empty() ? "" : c.message + "\n");
  }
  EXPECT_EQ(Slurp(P("c/F.KVR")), before);
  EXPECT_FALSE(std::filesystem::exists(P("G.KVR")));
}

TEST_F(KvrCommand, ExternalAndDeleteSourceOnlyWhenAsked) {
  Write("win.ini", "[KVR]\nSETTINGS=65535\n[Labels]\nC=SYSTEM\n");
  Write("a.txt", "alpha");
  Write("b.txt", "beta");
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  // The profile's word has both options on; without flags a copy is stored.
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(P("a.txt")));
  ASSERT_EQ(Kvr({"add", "F.KVR", "b.txt", "--delete-source"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(P("b.txt")));
  ASSERT_EQ(Kvr({"add", "F.KVR", "a.txt", "--external"}).status, 0);
  const std::string bytes = Slurp(P("F.KVR"));
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const long third = 260 + 2 * 128;
  EXPECT_EQ(GetWord(b + third + kFlagsAt), kExternalFlag);
  const long body = GetLong(b + third + kBodyAt);
  const std::string reference(bytes.c_str() + body);
  EXPECT_EQ(reference.rfind("SYSTEM:\\", 0), 0u) << reference;
  EXPECT_EQ(reference.back(), '\\');
}

TEST_F(KvrCommand, CheckReportsDamage) {
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  std::string bytes = Slurp(P("F.KVR"));
  bytes[13] = 5;  // last Document ID without documents
  Write("F.KVR", bytes);
  const Outcome r = Kvr({"check", "F.KVR"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("last Document ID is 5 but 0 documents are filed"), std::string::npos) << r.out;
}

TEST_F(KvrCommand, TheSampleDocumentsPrefillTheirFields) {
  // Copied first: only the text after the first '.' of the whole path decides
  // whether a file counts as a Word document.
  for (const char* name : {"mail.txt", "memo.txt", "notes.txt", "report.doc"}) {
    std::filesystem::copy_file(std::string(KVR_SAMPLES_DIR) + "/" + name, P(name));
  }
  ASSERT_EQ(Kvr({"new", "F"}).status, 0);
  const Outcome add = Kvr({"add", "F.KVR", "mail.txt", "memo.txt", "notes.txt", "report.doc", "--date", "1/2/93"});
  ASSERT_EQ(add.status, 0) << add.err;
  const Outcome r = Kvr({"list", "F.KVR", "--columns", "name,to,from,subject"});
  const std::string expected =
      "       Name          To                    From                        Subject                  \n"
      " mail    txt  Marta Quill          Jonas Everly         Fence line survey, Harrow Lane          \n"
      " memo    txt  All site staff       Office manager       New filing rules from 1 November        \n"
      " notes   txt                                                                                    \n"
      " report  doc  Quarterly Report Q3  Dana Whitcombe       Survey work, July to September 1993     \n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(KvrCommand, EveryCommandHasHelp) {
  for (const char* command : {"new", "add", "list", "delete", "check"}) {
    const Outcome r = Kvr({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("Usage: kvr ") + command, 0), 0u) << r.out;
  }
  const Outcome v = Kvr({"--version"});
  EXPECT_EQ(v.out, "kvr 2.17\n");
  EXPECT_EQ(Kvr({"--help"}).status, 0);
  EXPECT_NE(Kvr({"frobnicate"}).status, 0);
}

}  // namespace
