// A real disk plugged in while the program runs: a loop-mounted ext4 image
// shows up with its label in the same process, keeps its letter when it comes
// back at another place, and its letter goes when it is taken out. Needs root
// and loop devices; skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/volumes.h"
#include "scratch_env.h"

namespace {

namespace fs = std::filesystem;
namespace dos = kvr::dos;

int Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

class LoopVolumeTest : public kvr::scratch::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (getuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
    if (Shell("command -v mkfs.ext4") != 0 || Shell("losetup -f") != 0) GTEST_SKIP() << "no mkfs.ext4 or no loop device";
    char tmpl[] = "/mnt/kvr-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mounts_ = tmpl;
    fs::create_directories(mounts_ + "/first");
    fs::create_directories(mounts_ + "/second");
    image_ = Under("disk.img");
    ASSERT_EQ(Shell("truncate -s 8M '" + image_ + "' && mkfs.ext4 -q -F -L HOLIDAYS '" + image_ + "'"), 0);
    if (Shell("mount -o loop '" + image_ + "' '" + mounts_ + "/first'") != 0) {
      GTEST_SKIP() << "this machine does not mount loop devices";
    }
    WriteProfile("");
  }
  void TearDown() override {
    for (const char* at : {"/first", "/second"}) {
      const std::string dir = mounts_ + at;
      if (!mounts_.empty() && Shell("mountpoint -q '" + dir + "'") == 0) {
        if (umount(dir.c_str()) != 0) umount2(dir.c_str(), MNT_DETACH);
      }
    }
    if (!mounts_.empty()) fs::remove_all(mounts_);
    ScratchTest::TearDown();
  }
  char LetterOf(const std::string& directory) const {
    for (char c = 'D'; c <= 'Z'; ++c) {
      if (dos::DriveDirectory(c) == directory) return c;
    }
    return 0;
  }
  std::string mounts_;
  std::string image_;
  // The suites see no mount table; this one sees the host's.
  kvr::scratch::ScopedEnv hostTable_{"KVR_MOUNTINFO", nullptr};
};

TEST_F(LoopVolumeTest, ADiskPluggedInWhileRunningGetsALetterAndKeepsIt) {
  // Names asked before any letter: one on the disk is placed by the mount
  // table, one beside it without.
  EXPECT_FALSE(kvr::volumes::NoVolumeCanHold(mounts_ + "/first/PHOTOS/A.JPG"));
  const std::string onDisk = dos::FromHost(mounts_ + "/first/PHOTOS/A.JPG");
  EXPECT_EQ(dos::FromHost(mounts_ + "/second/PHOTOS/A.JPG").rfind("C:\\", 0), 0u) << "nothing is mounted there yet";
  const char first = LetterOf(mounts_ + "/first");
  ASSERT_NE(first, 0) << "the disk has no letter";
  EXPECT_EQ(onDisk, std::string(1, first) + ":\\PHOTOS\\A.JPG");
  char label[13];
  ASSERT_TRUE(dos::GetVolumeLabel(first, label, sizeof label));
  EXPECT_STREQ(label, "HOLIDAYS");

  ASSERT_EQ(umount((mounts_ + "/first").c_str()), 0);
  EXPECT_EQ(dos::DriveDirectory(first), "") << "taken out, its letter is gone";
  ASSERT_EQ(Shell("mount -o loop '" + image_ + "' '" + mounts_ + "/second'"), 0);
  EXPECT_EQ(dos::DriveDirectory(first), mounts_ + "/second") << "back elsewhere, the same letter";
  EXPECT_EQ(dos::FromHost(mounts_ + "/second/PHOTOS/A.JPG"), std::string(1, first) + ":\\PHOTOS\\A.JPG");
}

}  // namespace
