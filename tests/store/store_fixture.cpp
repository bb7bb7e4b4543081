/*
 * Gives each store test a scratch directory to work in and the means to write, read and compare
 * files there byte by byte. SetUp enters the directory, points the profile at it and resets the
 * global state; TearDown closes the folder, looks for leaked memory and undoes the rest.
 * FolderImage lays out a folder file in memory with the format's own encoders, without going
 * through the store's add, and OpenImage writes it out and opens it.
 */
#include "store_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "common/settings.h"
#include "common/shell_state.h"
#include "store/document_list.h"
#include "store/add_document.h"
#include "store/folder.h"
#include "store/folder_check.h"

namespace kvr::testing {

using namespace kvr::format;

std::vector<uint8_t> ReadFile(const std::string& hostPath) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream in(hostPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& hostPath, const std::string& text) {
  WriteFile(hostPath, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Exists(const std::string& hostPath) { return std::filesystem::exists(hostPath); }

std::vector<std::string> CheckMessages(const std::string& hostPath) {
  std::vector<std::string> messages;
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  // A failed open is reported as a message, since an empty list would read as a folder without
  // problems.
  if (f == nullptr) return {"cannot be read"};
  for (const auto& p : kvr::check::CheckFolder(f)) messages.push_back(p.message);
  std::fclose(f);
  return messages;
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // When one side is only the beginning of the other, the offset is the shorter length: 10 and 12
  // bytes with the same first ten give 10.
  return ::testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << at;
}

FolderImage::FolderImage() : bytes(static_cast<size_t>(kNewFolderSize), 0) {
  FolderHeader header;
  EncodeHeader(header, bytes.data());
  blocks_.push_back(kFirstBlockOffset);
}

long FolderImage::SlotOffset(int documentId) const {
  const int index = documentId - 1;
  // IDs count from 1 and slots from 0, so document kSlotsPerBlock + 1 is the first slot of the
  // second block, just after that block's link. The block must already be in blocks_; nothing here
  // checks it.
  return blocks_[static_cast<size_t>(index / kSlotsPerBlock)] + kBlockLinkSize + (index % kSlotsPerBlock) * kSlotSize;
}

void FolderImage::AddDocument(const std::string& to, const std::string& storedName, const std::string& body,
                              uint16_t flags) {
  // The new block goes after the bodies written so far. Its offset is put into the link of the
  // block that was last until now, so this must happen before push_back changes blocks_.back().
  // The new block's own link stays zero until another follows.
  if (used_ == static_cast<int>(blocks_.size()) * kSlotsPerBlock) {
    const long block = static_cast<long>(bytes.size());
    bytes.resize(bytes.size() + static_cast<size_t>(kBlockLinkSize + kSlotsPerBlock * kSlotSize), 0);
    PutLong(bytes.data() + blocks_.back(), static_cast<int32_t>(block));
    blocks_.push_back(block);
  }
  ++used_;
  const long bodyOffset = static_cast<long>(bytes.size());
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(kEndMark);

  IndexEntry e;
  e.documentId = static_cast<uint16_t>(used_);
  e.bodyOffset = static_cast<int32_t>(bodyOffset);
  std::snprintf(e.to, sizeof e.to, "%s", to.c_str());
  std::snprintf(e.from, sizeof e.from, "from %d", used_);
  std::snprintf(e.subject, sizeof e.subject, "subject %d", used_);
  e.year = 93;
  e.month = 12;
  e.day = 31;
  BuildStoredName(storedName.c_str(), e.storedName);
  e.size = static_cast<int32_t>(body.size());
  e.flags = flags;
  // The address is taken only now because appending the body may have moved the bytes. The slot is
  // found from used_, already raised, which is also the document's ID.
  EncodeEntry(e, bytes.data() + SlotOffset(used_));
  PutWord(bytes.data() + kLastIdAt, static_cast<uint16_t>(used_));
}

void StoreTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kvr-store-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so tmpl then holds the real name.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  char cwd[4096];
  oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  // Tests open folders by bare name, which works only while the scratch directory is the current
  // one.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("KVR_PROFILE", Path("win.ini").c_str(), 1);
  boxes_ = std::make_unique<kvr::test::MessageBoxRecorder>();
  kvr::memory_faults::Reset();
  kvr::io_faults::Reset();
  g_dirList = DirectoryListState{};
  g_addRequest = AddRequest{};
  ResetShellState();
}

void StoreTest::TearDown() {
  // The folder is closed before the blocks are counted, so that what an open folder holds is not
  // taken for a leak.
  CloseFolder();
  kvr::memory_faults::Reset();
  kvr::io_faults::Reset();
  EXPECT_EQ(kvr::memory_faults::LiveBlocks(), 0) << "memory blocks left behind";
  boxes_.reset();
  // The process leaves the scratch directory before it is removed.
  ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  std::filesystem::remove_all(dir_);
  unsetenv("KVR_PROFILE");
}

std::string StoreTest::DosDir() const { return kvr::dos::FromHost(dir_) + "\\"; }

void StoreTest::SetProfile(const std::string& text) { WriteText(Path("win.ini"), text); }

bool StoreTest::OpenImage(const FolderImage& image, const std::string& name) {
  WriteFile(Path(name), image.bytes);
  return OpenFolder(name.c_str());
}

}  // namespace kvr::testing
