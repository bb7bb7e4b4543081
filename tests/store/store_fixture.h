// A scratch directory with its own profile, made the current directory, and
// helpers to build folder files byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_support.h"
#include "store/folder_format.h"

namespace kvr::testing {

std::vector<uint8_t> ReadFile(const std::string& hostPath);
void WriteFile(const std::string& hostPath, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& hostPath, const std::string& text);
bool Exists(const std::string& hostPath);
// What kvr check says of the folder file: every problem's message, read only.
std::vector<std::string> CheckMessages(const std::string& hostPath);
// Equal bytes, or a failure naming the first offset where they differ.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected);

// A folder file's bytes, built in memory: header, first block, then whatever is
// appended. Slots are filled in chain order with small stored bodies.
struct FolderImage {
  std::vector<uint8_t> bytes;
  FolderImage();
  // Adds a document with the given fields and body; appends a block when the
  // last one is full, as the program does.
  void AddDocument(const std::string& to, const std::string& storedName, const std::string& body,
                   uint16_t flags = 0);
  long SlotOffset(int documentId) const;  // 1-based
  uint16_t LastId() const { return format::GetWord(bytes.data() + format::kLastIdAt); }

 private:
  std::vector<long> blocks_;
  int used_ = 0;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The scratch directory in DOS form, with a trailing backslash.
  std::string DosDir() const;
  void SetProfile(const std::string& text);
  // Writes the image and opens it as the folder.
  bool OpenImage(const FolderImage& image, const std::string& name = "TEST.KVR");

  std::string dir_;
  std::string oldCwd_;
  std::unique_ptr<kvr::test::MessageBoxRecorder> boxes_;
};

}  // namespace kvr::testing
