// Desktop notifications over a real session bus: a dbus-daemon of the
// test's own, and a notification server of the test support's on it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/print/pdf_tools.h"
#include "tests/ui/fake_app.h"

namespace {

class NotificationTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing (dbus-daemon)";
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-bus-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const std::string socket = dir_ + "/bus";
    daemon_ = kvr::testing::StartTool(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
    if (daemon_ == 0) GTEST_SKIP() << "dbus-daemon would not start";
    struct stat st {};
    for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) usleep(10000);
    if (!S_ISSOCK(st.st_mode)) GTEST_SKIP() << "dbus-daemon made no socket";
    // Before anything in this process opens the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  }
  void TearDown() override {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    UiTest::TearDown();
  }

  std::string dir_;
  pid_t daemon_ = 0;
};

TEST_F(NotificationTest, TheServerOnTheBusGetsItAndNoServerMeansNothing) {
  // Nobody serves notifications yet: nothing waits, nothing is kept for later.
  NotifyDesktop("Index printed", "1 page to ~/EARLY.PDF");
  kvr::test::NotificationServer server;
  ASSERT_TRUE(server.Serve());
  NotifyDesktop("Index printed", "38 pages to ~/KVR-INDEX.PDF");
  ASSERT_TRUE(server.WaitForNotification(5000));
  const auto got = server.notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "Index printed");
  EXPECT_EQ(got[0].body, "38 pages to ~/KVR-INDEX.PDF");
}

}  // namespace
