#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvr::io_faults::Reset();
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    kvr::io_faults::Reset();
    if (stream_ != nullptr) std::fclose(stream_);
  }
  std::string Contents() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string s;
    int c;
    while ((c = std::fgetc(stream_)) != EOF) s += static_cast<char>(c);
    return s;
  }
  FILE* stream_ = nullptr;
};

TEST_F(FileIoTest, WritesEverything) {
  EXPECT_TRUE(kvr::io::WriteAll(stream_, "abc", 3));
  EXPECT_TRUE(kvr::io::PutByte(stream_, 0x1A));
  EXPECT_TRUE(kvr::io::WriteAll(stream_, "", 0));
  EXPECT_TRUE(kvr::io::FlushToDisk(stream_));
  EXPECT_EQ(Contents(), "abc\x1A");
}

TEST_F(FileIoTest, InjectedFullDiskCutsTheCrossingWriteShort) {
  kvr::io_faults::FailWritesAfter(5);
  EXPECT_TRUE(kvr::io::WriteAll(stream_, "abc", 3));
  EXPECT_FALSE(kvr::io::WriteAll(stream_, "defg", 4));
  EXPECT_FALSE(kvr::io::PutByte(stream_, 'h'));
  EXPECT_FALSE(kvr::io::WriteAll(stream_, "i", 1));
  EXPECT_EQ(Contents(), "abcde") << "the short write puts down only the bytes allowed";

  kvr::io_faults::Reset();
  EXPECT_TRUE(kvr::io::PutByte(stream_, 'j'));
}

TEST_F(FileIoTest, ZeroBudgetFailsTheFirstWrite) {
  kvr::io_faults::FailWritesAfter(0);
  EXPECT_FALSE(kvr::io::PutByte(stream_, 'x'));
  kvr::io_faults::FailWritesAfter(-1);
  EXPECT_TRUE(kvr::io::PutByte(stream_, 'y'));
  EXPECT_EQ(Contents(), "y");
}

TEST_F(FileIoTest, InjectedFlushFailureHitsOnce) {
  kvr::io_faults::FailNextFlush();
  EXPECT_FALSE(kvr::io::FlushToDisk(stream_));
  EXPECT_TRUE(kvr::io::FlushToDisk(stream_));
}

TEST(FileIoDeviceTest, ARealFullDiskIsReported) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // Buffered, the write lands in memory and the flush meets the full disk.
  EXPECT_TRUE(kvr::io::WriteAll(full, "data", 4));
  EXPECT_FALSE(kvr::io::FlushToDisk(full));
  std::fclose(full);

  // Unbuffered, the write itself fails.
  full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(kvr::io::WriteAll(full, "data", 4));
  EXPECT_FALSE(kvr::io::PutByte(full, 'x'));
  std::fclose(full);
}

}  // namespace
