// A scratch directory in which a test writes a document's bytes and opens
// them for reading, as the details dialog opens a source file.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kvr::testing {

class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvr_source_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes the bytes to a new file and opens it for reading; nullptr (with a
  // test failure) when that cannot be done. The stream is closed by the next
  // Open or at the end of the test.
  FILE* Open(const std::string& bytes) {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    const std::string path = dir_ + "/source" + std::to_string(++files_);
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return nullptr;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_TRUE(written);
    stream_ = std::fopen(path.c_str(), "rb");
    EXPECT_NE(stream_, nullptr);
    return stream_;
  }

  std::string dir_;
  FILE* stream_ = nullptr;

 private:
  int files_ = 0;
};

}  // namespace kvr::testing
