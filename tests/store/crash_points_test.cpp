// A kill at every write and every flush of an add and of a delete. A child
// process runs the operation with the fault injector armed at its nth crash
// point, where it ends as a killed process would (its unflushed output lost);
// the parent then checks the folder it left, opens it and adds once more.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/memory.h"
#include "common/settings.h"
#include "store/add_document.h"
#include "store/delete_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

constexpr int kCompleted = 0;

class CrashPoints : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    g_settingsWord = kColumnBits;
    WriteText(Path("SOURCE.TXT"), std::string(70000, 's') + "end");  // two buffers of the copy
  }

  void Request(const char* name) {
    g_addRequest = AddRequest{};
    std::snprintf(g_addRequest.sourceDirectory, sizeof g_addRequest.sourceDirectory, "%s", DosDir().c_str());
    std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%s", name);
    std::strcpy(g_addRequest.to, "Ann");
    g_addRequest.month = 1;
    g_addRequest.day = 2;
    g_addRequest.year = 93;
  }

  // Opens the folder in a child, arms the injector at crash point n and runs
  // the operation. kCompleted when it finished, kCrashExitStatus when it was
  // stopped at point n, anything else when it failed.
  int RunInChild(int n, const std::function<bool()>& operation) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!OpenFolder("F.KVR")) _exit(2);
      kvr::io_faults::ExitAtCrashPoint(n);
      const bool done = operation();
      _exit(done ? kCompleted : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // What the folder on disk holds, with kvr check's eyes (read only, before
  // any open finishes a cut-short add).
  void ExpectChecksClean(const std::string& what) {
    for (const std::string& problem : CheckMessages(Path("F.KVR"))) ADD_FAILURE() << what << ": " << problem;
  }

  // The open folder's records hold IDs 1..count in order.
  void ExpectIdsWithoutGap(const std::string& what) {
    long expected = 1;
    for (HGLOBAL h = g_documentList.first; h != 0; ++expected) {
      const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->documentId, expected) << what;
      const HGLOBAL next = r->next;
      GlobalUnlock(h);
      h = next;
    }
    EXPECT_EQ(expected - 1, g_documentList.count) << what;
  }

  // The text of the run's ith source file (SOURCE.TXT, then SOURCE1.TXT, ...).
  static std::string SourceText(int i) { return std::string(70000, static_cast<char>('s' + i)) + "end"; }
  static std::string SourceName(int i) { return i == 0 ? "SOURCE.TXT" : "SOURCE" + std::to_string(i) + ".TXT"; }

  // Kills an add at every crash point in turn, for a folder of `documents`
  // documents; returns the number of points found. With `files` above 1 the
  // files are filed in one run (AddDocuments): a kill leaves the first few
  // filed whole and the others not at all.
  int KillAnAddEverywhere(int documents, bool external, int files = 1) {
    FolderImage image;
    for (int i = 0; i < documents; ++i) image.AddDocument("Ann", "A.TXT", "body");
    for (int i = 1; i < files; ++i) WriteText(Path(SourceName(i)), SourceText(i));
    int points = 0;
    for (int n = 1;; ++n) {
      const std::string what = "point " + std::to_string(n);
      WriteFile(Path("F.KVR"), image.bytes);
      const int outcome = RunInChild(n, [&] {
        if (external) g_settingsWord |= kExternalVolume;
        if (files == 1) {
          Request("SOURCE.TXT");
          return AddDocument() == kAddFiled;
        }
        std::vector<AddRequest> requests;
        for (int i = 0; i < files; ++i) {
          Request(SourceName(i).c_str());
          requests.push_back(g_addRequest);
        }
        int filed = 0;
        return AddDocuments(requests.data(), files, &filed) == kAddFiled && filed == files;
      });
      EXPECT_TRUE(outcome == kCompleted || outcome == kvr::io_faults::kCrashExitStatus) << what << ": " << outcome;
      ExpectChecksClean(what);

      EXPECT_TRUE(OpenFolder("F.KVR")) << what;
      const long count = g_documentList.count;
      // The whole add or none of it; a reported add is always there.
      EXPECT_TRUE(count >= documents && count <= documents + files) << what << ": " << count;
      if (outcome == kCompleted) {
        EXPECT_EQ(count, documents + files) << what;
      }
      ExpectIdsWithoutGap(what);
      if (count > documents && !external) {
        // Every document the run filed is whole, in the order given.
        const auto bytes = ReadFile(Path("F.KVR"));
        for (long id = documents + 1; id <= count; ++id) {
          const HGLOBAL h = FindRecordAt(id);
          const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
          EXPECT_NE(r, nullptr) << what;
          if (r == nullptr) break;
          const std::string body(bytes.begin() + r->bodyOffset, bytes.begin() + r->bodyOffset + r->size);
          EXPECT_EQ(body, SourceText(static_cast<int>(id - documents - 1))) << what << ", document " << id;
          GlobalUnlock(h);
        }
      }
      // The next add gets the next ID.
      Request("SOURCE.TXT");
      EXPECT_EQ(AddDocument(), kAddFiled) << what;
      EXPECT_EQ(g_documentList.count, count + 1) << what;
      ExpectIdsWithoutGap(what + ", then one more");
      CloseFolder();
      ExpectChecksClean(what + ", then one more");
      if (outcome != kvr::io_faults::kCrashExitStatus || ::testing::Test::HasFailure()) break;
      ++points;
    }
    return points;
  }
};

TEST_F(CrashPoints, AnAddKilledAnywhereLeavesASoundFolder) {
  // Body (two writes and the end mark), entry, ID and counter, each flushed
  // and synced: at least 4 writes and 3 flushes of two points each.
  EXPECT_GE(KillAnAddEverywhere(2, false), 10);
}

TEST_F(CrashPoints, AnAddThatAppendsABlockKilledAnywhereLeavesASoundFolder) {
  // The new block and its link come first, each flushed.
  EXPECT_GE(KillAnAddEverywhere(128, false), 16);
}

TEST_F(CrashPoints, AnExternalReferenceKilledAnywhereLeavesASoundFolder) {
  SetProfile("[Labels]\nC=ARCHIVE1\n");
  EXPECT_GE(KillAnAddEverywhere(1, true), 8);
}

TEST_F(CrashPoints, ARunOfAddsKilledAnywhereLeavesTheFirstFewWholeAndNoneOfTheRest) {
  struct Case {
    const char* what;
    int documents;
  } cases[] = {
      {"room for all three", 2},
      {"a new block for the third", 126},
      {"a new block for the first", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three bodies and entries, then an ID and its flush and the counter for each.
    EXPECT_GE(KillAnAddEverywhere(c.documents, false, 3), 9 + 2 + 3 * 4);
    if (HasFailure()) return;
  }
}

TEST_F(CrashPoints, ADeleteKilledAnywhereLeavesASoundFolder) {
  FolderImage image;
  for (int i = 0; i < 3; ++i) image.AddDocument("Ann", "A.TXT", "body");
  int points = 0;
  for (int n = 1;; ++n) {
    const std::string what = "point " + std::to_string(n);
    WriteFile(Path("F.KVR"), image.bytes);
    const int outcome = RunInChild(n, [] {
      bool written = false;
      return MarkDocumentDeleted(2, &written) == kDeleteDone && written;
    });
    ASSERT_TRUE(outcome == kCompleted || outcome == kvr::io_faults::kCrashExitStatus) << what << ": " << outcome;
    ExpectChecksClean(what);
    const auto bytes = ReadFile(Path("F.KVR"));
    const uint16_t flags = GetWord(&bytes[static_cast<size_t>(image.SlotOffset(2) + kFlagsAt)]);
    EXPECT_TRUE(flags == 0 || flags == kDeletedFlag) << what;
    if (outcome == kCompleted) {
      EXPECT_EQ(flags, kDeletedFlag) << what;
    }
    // Nothing but that flags word may have changed.
    auto expected = image.bytes;
    PutWord(&expected[static_cast<size_t>(image.SlotOffset(2) + kFlagsAt)], flags);
    EXPECT_TRUE(SameBytes(bytes, expected)) << what;
    if (outcome == kCompleted) break;
    ++points;
  }
  EXPECT_GE(points, 3);  // the write, and the flush and its sync
}

}  // namespace
}  // namespace kvr::testing
