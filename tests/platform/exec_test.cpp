/*
 * Checks how a command line becomes a started program, and how the program for a file extension is
 * looked up. The tests write small shell scripts into a scratch bin directory and point PATH at
 * it, so the outcome does not depend on what the machine has installed. A started script runs on
 * its own, so its results come back through files.
 */
#include "platform/exec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "platform/profile.h"
#include "platform/test_support.h"
#include "scratch_env.h"

namespace {

using kvr::scratch::ReadWholeFile;
using kvr::scratch::ScopedEnv;
using kvr::scratch::WriteWholeFile;
namespace fs = std::filesystem;

class ExecTest : public kvr::scratch::ScratchTest {
 protected:
  // An executable script in bin/ under the scratch directory.
  void MakeProgram(const std::string& name, const std::string& body) {
    const fs::path path = root_ / "bin" / name;
    WriteWholeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  std::string Bin() const { return (root_ / "bin").string(); }
  std::string Extension(const char* ext) {
    char out[80];
    GetProfileString("Extensions", ext, "<none>", out, sizeof out);
    return out;
  }
  // Waits for a file the started program writes (it runs on its own).
  std::string AwaitFile(const fs::path& path) {
    // Gives up after 500 waits of 10 ms, about 5 seconds. The .done file is created after the
    // output is complete, so waiting for it avoids reading half an answer.
    for (int i = 0; i < 500 && !fs::exists(path.string() + ".done"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadWholeFile(path);
  }
};

TEST_F(ExecTest, ExtensionsFallBackToTheDesktopOpenerAndTheProfileWins) {
  MakeProgram("xdg-open", "exit 0\n");
  WriteProfile("[Extensions]\ndoc=winword ^.doc\n");
  {
    ScopedEnv path("PATH", Bin().c_str());
    EXPECT_EQ(Extension("doc"), "winword ^.doc");
    EXPECT_EQ(Extension("pdf"), "xdg-open ^.pdf");
    EXPECT_EQ(Extension("PDF"), "xdg-open ^.PDF");
  }
  {
    // The opener is offered only when PATH leads to it, while the entry for doc is returned
    // without looking for winword.
    ScopedEnv path("PATH", (root_ / "nowhere").c_str());
    EXPECT_EQ(Extension("pdf"), "<none>") << "no opener installed: nothing to launch with";
    EXPECT_EQ(Extension("doc"), "winword ^.doc");
  }
}

TEST_F(ExecTest, StartsTheProgramWithTheDocumentAsOneHostArgumentAndNoShell) {
  const fs::path out = root_ / "args.txt";
  // Each argument is printed in brackets on its own line, so a name split at its space would show
  // as two.
  MakeProgram("show-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out.string() +
                               "'\n: > '" + out.string() + ".done'\n");
  ScopedEnv path("PATH", Bin().c_str());
  // A name a shell would split, expand or run: it arrives as it stands.
  const std::string document = kvr::dos::FromHost(root_.string()) + "\\a b;$(touch x).txt";
  const std::string line = "show-args " + document;
  // By the Windows convention, results above 31 mean success and lower ones are error codes, such
  // as 2 for file not found.
  EXPECT_GT(WinExec(line.c_str(), 1), 31u);
  EXPECT_EQ(AwaitFile(out), "[" + (root_ / "a b;$(touch x).txt").string() + "]\n");
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(ExecTest, AMissingProgramIsReportedAsNotFound) {
  ScopedEnv path("PATH", Bin().c_str());
  struct Case {
    const char* line;
    UINT expected;
  } cases[] = {
      {"no-such-program C:\\TMP\\A.TXT", 2},
      {"", 2},
      {"/no/such/dir/prog", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(WinExec(c.line, 1), c.expected) << c.line;
}

TEST_F(ExecTest, TheRecorderKeepsCommandLinesAndStartsNothing) {
  kvr::test::WinExecRecorder recorder;
  EXPECT_EQ(WinExec("touch /definitely/not/created", 1), 33u);
  // The set result replaces the default of 33, and the failing call is still recorded.
  recorder.SetResult(2);
  EXPECT_EQ(WinExec("xdg-open C:\\A.PDF", 1), 2u);
  EXPECT_EQ(recorder.commandLines(), (std::vector<std::string>{"touch /definitely/not/created", "xdg-open C:\\A.PDF"}));
}

}  // namespace
