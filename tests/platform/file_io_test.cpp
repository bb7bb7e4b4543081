#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

namespace {

// The copy inside the kernel: after what the stream had buffered, at the
// offset given, from where the source stands; nothing while a write fault is
// armed, so that the caller copies through WriteAll instead.
TEST_F(FileIoTest, CopyIntoFileCopiesFromTheSourcePositionAfterTheBufferedOutput) {
  FILE* source = std::tmpfile();
  ASSERT_NE(source, nullptr);
  std::fputs("0123456789", source);
  std::fflush(source);
  ASSERT_EQ(lseek(fileno(source), 2, SEEK_SET), 2);

  ASSERT_TRUE(kvr::io::WriteAll(stream_, "head", 4));  // still in the stream's buffer
  kvr::io_faults::FailWritesAfter(100);
  EXPECT_EQ(kvr::io::CopyIntoFile(stream_, 4, fileno(source), 3), -1);
  kvr::io_faults::Reset();
  EXPECT_EQ(kvr::io::CopyIntoFile(stream_, 4, fileno(source), 3), 3);
  EXPECT_EQ(kvr::io::CopyIntoFile(stream_, 7, fileno(source), 100), 5);
  EXPECT_EQ(kvr::io::CopyIntoFile(stream_, 12, fileno(source), 100), 0) << "the source's end";
  EXPECT_EQ(Contents(), "head23456789");
  std::fclose(source);
}

}  // namespace
