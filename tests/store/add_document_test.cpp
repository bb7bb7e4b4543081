#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/file_io.h"
#include "platform/user.h"
#include "platform/memory.h"
#include "common/settings.h"
#include "store/add_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

using namespace kvr::format;

// The helpers are public because the case lambdas in RefusalsWriteNothing reach them through a
// reference to this class, and a derived test may not use protected members that way.
class AddDocumentTest : public StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    g_settingsWord = kColumnBits;  // a stored copy, source kept
  }
  // Fills the request for a file in the scratch directory, as the file dialog does.
  void Request(const std::string& name, const char* to = "Ann", const char* from = "Bob",
               const char* subject = "Budget") {
    // Starts from an empty request, so nothing is left over from an earlier one. The texts are cut
    // to the size of their fields and stay NUL-terminated.
    g_addRequest = AddRequest{};
    std::snprintf(g_addRequest.sourceDirectory, sizeof g_addRequest.sourceDirectory, "%s", DosDir().c_str());
    std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%s", name.c_str());
    std::snprintf(g_addRequest.to, sizeof g_addRequest.to, "%s", to);
    std::snprintf(g_addRequest.from, sizeof g_addRequest.from, "%s", from);
    std::snprintf(g_addRequest.subject, sizeof g_addRequest.subject, "%s", subject);
    g_addRequest.month = 12;
    g_addRequest.day = 31;
    g_addRequest.year = 93;
  }
  IndexEntry EntryAt(const std::vector<uint8_t>& bytes, long offset) { return DecodeEntry(bytes.data() + offset); }
  std::string HostPath(const std::string& name) const { return Path(name); }
  // C: becomes a directory of the scratch directory, which then lies outside every drive.
  void MapDriveC(const std::string& below) { SetProfile("[Drives]\nC=" + Path(below) + "\n"); }
};

TEST_F(AddDocumentTest, FirstDocumentGetsId1AtTheDocumentedOffsets) {
  WriteText(Path("LETTER.TXT"), "Dear Ann,");
  ASSERT_TRUE(CreateFolderFile("F"));
  Request("LETTER.TXT", "1234567890123456789", "", "");
  ASSERT_EQ(AddDocument(), 0);
  EXPECT_TRUE(boxes_->texts().empty());
  CloseFolder();

  const auto bytes = ReadFile(Path("F.KVR"));
  // An empty folder has its first entry at 260 and its first body at 16644, which leaves 16384
  // bytes for 128 slots of 128 bytes. The body is the 9 bytes of text and a closing 0x1A that the
  // entry's size does not count.
  ASSERT_EQ(bytes.size(), 16644u + 9 + 1);
  // The word at offset 13 follows the ID just issued: 1 here, 129 in the test with a second block.
  EXPECT_EQ(GetWord(&bytes[13]), 1);
  const IndexEntry e = EntryAt(bytes, 260);
  EXPECT_EQ(e.documentId, 1);
  EXPECT_EQ(e.bodyOffset, 16644);
  EXPECT_EQ(e.size, 9);
  EXPECT_EQ(e.flags, 0);
  // The name is kept without its dot: 8 characters padded with blanks, 3 for the extension and one
  // more blank, 12 in all.
  EXPECT_STREQ(e.storedName, "LETTER  TXT ");
  EXPECT_EQ(e.year, 93);
  EXPECT_EQ(e.month, 12);
  EXPECT_EQ(e.day, 31);
  EXPECT_EQ(std::string(bytes.begin() + 16644, bytes.end()), "Dear Ann,\x1A");
  // A 19-character To: its text and the NUL, no blank. An empty Subject: NUL and 39 blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[260 + 6]), 20), std::string("1234567890123456789") + '\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[260 + 46]), 40), '\0' + std::string(39, ' '));
  // The entry is shorter than its slot, and the rest must be zero and not whatever the write
  // buffer held. ASSERT stops at the first wrong byte, so one fault does not fill the log.
  for (long i = 260 + kEntrySize; i < 260 + kSlotSize; ++i) ASSERT_EQ(bytes[static_cast<size_t>(i)], 0);
}

TEST_F(AddDocumentTest, RecordHoldsTheEnteredValues) {
  WriteText(Path("A.TXT"), "x");
  ASSERT_TRUE(CreateFolderFile("F"));
  Request("A.TXT", "", "Bob", "Budget");
  g_addRequest.year = 1993;  // kept whole in memory, cut to a byte on disk
  ASSERT_EQ(AddDocument(), 0);
  ASSERT_EQ(g_documentList.count, 1);
  const auto* r = static_cast<const DocumentRecord*>(GlobalLock(g_documentList.first));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->documentId, 1);
  EXPECT_EQ(r->entryOffset, 260u);
  EXPECT_EQ(r->bodyOffset, 16644u);
  EXPECT_STREQ(r->to, "");
  EXPECT_STREQ(r->from, "Bob");
  EXPECT_EQ(r->year, 1993);
  EXPECT_STREQ(r->storedName, "A       TXT ");
  GlobalUnlock(g_documentList.first);
  CloseFolder();
  // 1993 is 0x7C9, so the byte on disk is 0xC9, or 201. The full year is therefore lost once the
  // folder is closed and read again.
  EXPECT_EQ(ReadFile(Path("F.KVR"))[260 + 86], 1993 & 0xFF);
}

TEST_F(AddDocumentTest, EmptySourceIsStoredAsTheEndMarkAlone) {
  WriteText(Path("EMPTY.TXT"), "");
  ASSERT_TRUE(CreateFolderFile("F"));
  Request("EMPTY.TXT");
  ASSERT_EQ(AddDocument(), 0);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  // 16644 bytes of header and first block, and the end mark. The size in the entry is 0, so a
  // reader has to go by it and not by the length of the file.
  ASSERT_EQ(bytes.size(), 16645u);
  EXPECT_EQ(bytes[16644], 0x1A);
  EXPECT_EQ(EntryAt(bytes, 260).size, 0);
}

TEST_F(AddDocumentTest, The129thDocumentAppendsAndLinksASecondBlock) {
  FolderImage image;
  // Uses up all 128 slots of the first block, so the next document has no slot to go to.
  for (int i = 0; i < 128; ++i) image.AddDocument("Ann", "A.TXT", "body");
  ASSERT_TRUE(OpenImage(image));
  const long end = static_cast<long>(image.bytes.size());
  WriteText(Path("NEXT.TXT"), "next!");
  Request("NEXT.TXT");
  ASSERT_EQ(AddDocument(), 0);
  EXPECT_EQ(g_documentList.count, 129);
  CloseFolder();

  const auto bytes = ReadFile(Path("TEST.KVR"));
  // The new block starts at the old end of the file. It holds a 4-byte link, 0 because no block
  // follows, then 16384 bytes of slots, so its first entry is at end + 4 and the body at end +
  // 16388. The body takes 6 bytes: "next!" and the end mark.
  EXPECT_EQ(GetLong(&bytes[256]), end) << "first block links the new one";
  EXPECT_EQ(GetLong(&bytes[static_cast<size_t>(end)]), 0);
  const IndexEntry e = EntryAt(bytes, end + 4);
  EXPECT_EQ(e.documentId, 129);
  EXPECT_EQ(e.bodyOffset, end + 16388);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(end + 16388 + 6));
  EXPECT_EQ(GetWord(&bytes[13]), 129);
  // Opening the folder again shows that the link can be followed and that all 129 entries are
  // found on disk, not just in the list kept in memory.
  ASSERT_TRUE(OpenFolder("TEST.KVR"));
  EXPECT_EQ(g_documentList.count, 129);
}

TEST_F(AddDocumentTest, DroppedFileIsCopiedFromItsFullPath) {
  WriteText(Path("MEMO.TXT"), "memo");
  ASSERT_TRUE(CreateFolderFile("F"));
  Request("");
  // A dropped file comes with an empty directory and its whole path in the file name. The stored
  // name must then be the last part of the path alone.
  g_addRequest.sourceDirectory[0] = '\0';
  std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%sMEMO.TXT", DosDir().c_str());
  ASSERT_EQ(AddDocument(), 0);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  EXPECT_STREQ(EntryAt(bytes, 260).storedName, "MEMO    TXT ");
  EXPECT_EQ(EntryAt(bytes, 260).size, 4);
}

// Adds from a drive D that is a directory of the scratch directory. The profile is left to each
// test, because whether D has a label is what makes the difference.
class ExternalVolume : public AddDocumentTest {
 protected:
  void SetUp() override {
    AddDocumentTest::SetUp();
    ASSERT_EQ(mkdir(Path("disk").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("disk/LETTERS").c_str(), 0755), 0);
    WriteText(Path("disk/LETTERS/MAY.TXT"), "twelve bytes");
    // The delete bit is set on purpose: a folder that holds just a reference depends on the
    // source, so the add has to leave the file in place despite this setting.
    g_settingsWord = kColumnBits | kExternalVolume | kDeleteAddedFile;
  }
  void RequestOnDriveD() {
    Request("MAY.TXT");
    // Replaces the directory that Request has set. It has no backslash at the end, unlike the one
    // from DosDir, and the add must supply the separator itself.
    std::strcpy(g_addRequest.sourceDirectory, "D:\\LETTERS");
  }
};

TEST_F(ExternalVolume, ReferenceNamesTheLabelAndDirectoryAndKeepsTheSource) {
  SetProfile("[Drives]\nD=" + Path("disk") + "\n[Labels]\nD=ARCHIVE1\n");
  ASSERT_TRUE(CreateFolderFile("F"));
  RequestOnDriveD();
  ASSERT_EQ(AddDocument(), 0);
  CloseFolder();
  const auto bytes = ReadFile(Path("F.KVR"));
  const IndexEntry e = EntryAt(bytes, 260);
  EXPECT_EQ(e.flags, 2);
  // The size is that of the source file, "twelve bytes", and not that of the stored reference,
  // which takes 18 characters, a NUL and the end mark.
  EXPECT_EQ(e.size, 12);
  EXPECT_STREQ(e.storedName, "MAY     TXT ");
  EXPECT_EQ(std::string(bytes.begin() + 16644, bytes.end()), std::string("ARCHIVE1:\\LETTERS\\") + '\0' + '\x1A');
  EXPECT_TRUE(Exists(Path("disk/LETTERS/MAY.TXT")));
}

TEST_F(ExternalVolume, NoLabelStopsTheAddBeforeAnythingIsWritten) {
  SetProfile("[Drives]\nD=" + Path("disk") + "\n");
  ASSERT_TRUE(CreateFolderFile("F"));
  const auto before = ReadFile(Path("F.KVR"));
  RequestOnDriveD();
  // The box offers OK and Cancel, and the answer has to be queued before the add because the box
  // is answered inside it. Cancel ends the add after a single box.
  boxes_->QueueAnswer(IDCANCEL);
  EXPECT_EQ(AddDocument(), -1);
  ASSERT_EQ(boxes_->boxes().size(), 1u);
  EXPECT_EQ(boxes_->boxes()[0].text, "Failed to get the Volume Label");
  EXPECT_EQ(boxes_->boxes()[0].flags, MB_OKCANCEL);
  EXPECT_EQ(g_documentList.count, 0);
  CloseFolder();
  EXPECT_EQ(ReadFile(Path("F.KVR")), before);
}

TEST_F(ExternalVolume, UnreadableSourceIsReportedBeforeTheReferenceIsWritten) {
  SetProfile("[Drives]\nD=" + Path("disk") + "\n[Labels]\nD=ARCHIVE1\n");
  ASSERT_TRUE(CreateFolderFile("F"));
  const auto before = ReadFile(Path("F.KVR"));
  // The label is present, so the missing file is the one thing wrong. The add opens the source
  // even though it would store no more than a reference, and so avoids filing a document that
  // cannot be found.
  Request("GONE.TXT");
  std::strcpy(g_addRequest.sourceDirectory, "D:\\LETTERS");
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Open failed for - D:\\LETTERS\\GONE.TXT -  1."});
  CloseFolder();
  EXPECT_EQ(ReadFile(Path("F.KVR")), before);
}

TEST_F(AddDocumentTest, DeleteAddedFileRemovesTheSourceOnlyAfterASuccessfulAdd) {
  g_settingsWord = kColumnBits | kDeleteAddedFile;
  WriteText(Path("GOES.TXT"), "bye");
  WriteText(Path("STAYS.TXT"), "a longer text that will not fit");
  ASSERT_TRUE(CreateFolderFile("F"));
  Request("GOES.TXT");
  ASSERT_EQ(AddDocument(), 0);
  EXPECT_FALSE(Exists(Path("GOES.TXT")));

  // Lets 5 bytes through and then fails. A source may be deleted only when the folder holds its
  // copy, so this one has to remain.
  kvr::io_faults::FailWritesAfter(5);
  Request("STAYS.TXT");
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_TRUE(Exists(Path("STAYS.TXT")));
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Disk Error -  1."});
}

// Delete Added File deletes the file the run copied, never another: one put
// under its name before the run counts its documents is kept and named.
TEST_F(AddDocumentTest, DeleteAddedFileKeepsAFilePutInPlaceOfTheFiledOne) {
  g_settingsWord = kColumnBits | kDeleteAddedFile;
  WriteText(Path("SWAP.TXT"), "filed");
  WriteText(Path("NEW.TXT"), "not filed");
  ASSERT_TRUE(CreateFolderFile("F"));
  BeginAddRun();
  Request("SWAP.TXT");
  ASSERT_EQ(AddDocument(), kAddFiled);
  ASSERT_EQ(rename(Path("NEW.TXT").c_str(), Path("SWAP.TXT").c_str()), 0);
  EXPECT_EQ(EndAddRun(), kAddSourceKept);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Could not delete - " + DosDir() + "SWAP.TXT"});
  EXPECT_EQ(g_documentList.count, 1);
  const auto kept = ReadFile(Path("SWAP.TXT"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "not filed");
}

// A folder is refused as a source before anything is written: the open one
// by any name or link (a drop of the folder itself), or any other.
TEST_F(AddDocumentTest, AFolderIsRefusedAsASource) {
  g_settingsWord = kColumnBits | kDeleteAddedFile;
  ASSERT_TRUE(CreateFolderFile("OTHER"));
  CloseFolder();
  ASSERT_TRUE(CreateFolderFile("F"));
  ASSERT_EQ(link(Path("F.KVR").c_str(), Path("LINK.DAT").c_str()), 0);
  const auto before = ReadFile(Path("F.KVR"));
  std::vector<std::string> expected;
  for (const char* name : {"F.KVR", "LINK.DAT", "OTHER.KVR"}) {
    SCOPED_TRACE(name);
    Request(name);
    EXPECT_EQ(AddDocument(), kAddFailed);
    expected.push_back("?Cannot file a folder into a folder - " + DosDir() + name);
    EXPECT_TRUE(Exists(Path(name)));
    EXPECT_TRUE(SameBytes(ReadFile(Path("F.KVR")), before));
  }
  EXPECT_EQ(boxes_->texts(), expected);
  EXPECT_EQ(g_documentList.count, 0);
}

TEST_F(AddDocumentTest, ASourceThatCannotBeDeletedIsFiledAndReported) {
  g_settingsWord = kColumnBits | kDeleteAddedFile;
  WriteText(Path("KEPT.TXT"), "kept");
  // Read through the process's file table: no one can unlink that name.
  const int fd = open(Path("KEPT.TXT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string dropped = kvr::dos::FromHost("/proc/self/fd/" + std::to_string(fd));
  ASSERT_TRUE(CreateFolderFile("F"));
  Request(dropped);
  g_addRequest.sourceDirectory[0] = '\0';
  // The result differs from -1 because the document is in the folder; a caller that treated it as
  // a failure could file it a second time. The descriptor stays open until after the call, since
  // the path exists only while it is open.
  EXPECT_EQ(AddDocument(), kAddSourceKept);
  close(fd);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Could not delete - " + dropped});
  EXPECT_EQ(g_documentList.count, 1) << "the document is filed";
  EXPECT_TRUE(Exists(Path("KEPT.TXT")));
}

TEST_F(AddDocumentTest, AFailedAddLeavesTheFolderByteForByteAsItWas) {
  WriteText(Path("A.TXT"), std::string(70000, 'a'));  // more than one buffer of the copy
  // An empty folder, and one whose next add appends a second block.
  FolderImage full;
  for (int i = 0; i < 128; ++i) full.AddDocument("Ann", "A.TXT", "x");
  for (const FolderImage& image : {FolderImage{}, full}) {
    // No document of either image is missing from the list, so this number serves both as the next
    // ID and as the count after one good add: 1 for the empty folder, 129 for the full one.
    const int expectedId = image.LastId() + 1;
    // Every write of the add failing in turn (a failed or short write, as on
    // a full disk), the disk filling part way, and a failed flush.
    std::vector<std::pair<std::string, std::function<void()>>> faults;
    for (int n = 1; n <= 12; ++n) faults.emplace_back("write " + std::to_string(n), [n] { kvr::io_faults::FailWriteNumber(n); });
    // The limits lie where a write ends or is cut: nothing at all, a few bytes, the length of a
    // whole new block (4 + 16384), the text without its end mark, the text with it, and one byte
    // more.
    for (long bytes : {0L, 3L, 16388L, 70000L, 70001L, 70002L})
      faults.emplace_back("disk full after " + std::to_string(bytes), [bytes] { kvr::io_faults::FailWritesAfter(bytes); });
    faults.emplace_back("flush", [] { kvr::io_faults::FailNextFlush(); });
    int failures = 0;
    for (const auto& [what, arm] : faults) {
      // Each fault starts from a fresh copy of the image. It is armed after the folder is open, so
      // that write number 1 is the first write of the add.
      ASSERT_TRUE(OpenImage(image));
      boxes_->Clear();
      arm();
      Request("A.TXT");
      const int result = AddDocument();
      // The reset comes before CloseFolder, so that closing and reading back are not hit by the
      // same fault.
      kvr::io_faults::Reset();
      CloseFolder();
      if (result == 0) continue;  // the fault lay past the add's last write
      ++failures;
      EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Disk Error -  1."}) << what;
      EXPECT_TRUE(SameBytes(ReadFile(Path("TEST.KVR")), image.bytes)) << what;
      // The next add issues the next ID.
      ASSERT_TRUE(OpenFolder("TEST.KVR")) << what;
      // The request is still the one filled in before the failure, so this repeats the same add on
      // the restored folder.
      ASSERT_EQ(AddDocument(), 0) << what;
      ASSERT_EQ(g_documentList.count, expectedId) << what;
      CloseFolder();
    }
    // Without this lower limit the test would also pass if the faults came too late to fail
    // anything.
    EXPECT_GE(failures, 8) << "the faults reached the add's writes";
  }
}

TEST_F(AddDocumentTest, ARunThatFailsPartWayKeepsTheDocumentsBeforeTheFailureAndNothingElse) {
  const std::string texts[] = {std::string(70000, 'a'), std::string(70000, 'b'), std::string(70000, 'c')};
  for (int i = 0; i < 3; ++i) WriteText(Path(std::string(1, static_cast<char>('A' + i)) + ".TXT"), texts[i]);
  // One free slot left: the third document opens a new block.
  FolderImage image;
  // Of 128 slots 126 are taken. A.TXT and B.TXT get IDs 127 and 128, and C.TXT, with 129, needs
  // the new block.
  for (int i = 0; i < 126; ++i) image.AddDocument("Ann", "A.TXT", "x");
  int partial = 0;
  for (int n = 1; n <= 24; ++n) {
    const std::string what = "write " + std::to_string(n);
    ASSERT_TRUE(OpenImage(image));
    std::vector<AddRequest> requests;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
      Request(name);
      // AddDocuments takes an array, while Request fills the one global, so each request is copied
      // out before the next overwrites it.
      requests.push_back(g_addRequest);
    }
    kvr::io_faults::FailWriteNumber(n);
    // Starts at a value that no run can report. If AddDocuments left it unset, the count expected
    // below would be 125 and the check would fail.
    int filed = -1;
    const int result = AddDocuments(requests.data(), 3, &filed);
    kvr::io_faults::Reset();
    EXPECT_EQ(g_documentList.count, 126 + filed) << what;
    CloseFolder();
    // Success is reported exactly when all three are filed. After a failure the caller learns from
    // filed how many of the first requests were kept.
    EXPECT_EQ(result == kAddFiled, filed == 3) << what;
    if (filed > 0 && filed < 3) ++partial;
    EXPECT_TRUE(CheckMessages(Path("TEST.KVR")).empty()) << what;

    // The documents filed are whole, in order; the others left no trace.
    ASSERT_TRUE(OpenFolder("TEST.KVR")) << what;
    ASSERT_EQ(g_documentList.count, 126 + filed) << what;
    const auto bytes = ReadFile(Path("TEST.KVR"));
    // The filed documents must be the first ones, in order. With two filed, IDs 127 and 128 hold
    // the 'a' and the 'b' text, and each body is compared over its full 70000 bytes.
    for (int k = 0; k < filed; ++k) {
      const HGLOBAL h = FindRecordAt(127 + k);
      const auto* r = static_cast<const DocumentRecord*>(GlobalLock(h));
      ASSERT_NE(r, nullptr) << what;
      EXPECT_EQ(r->documentId, 127 + k) << what;
      EXPECT_EQ(std::string(bytes.begin() + r->bodyOffset, bytes.begin() + r->bodyOffset + r->size), texts[k]) << what;
      GlobalUnlock(h);
    }
    if (filed < 3) {
      // Nothing past the last filed body: a failed document is cut off again.
      long end = static_cast<long>(image.bytes.size());
      // With nothing filed the file has its old length. Otherwise it ends one byte after the last
      // filed text, for the end mark, so a block begun for the third document must be gone as
      // well.
      if (filed > 0) {
        const auto* r = static_cast<const DocumentRecord*>(GlobalLock(g_documentList.last));
        end = r->bodyOffset + r->size + 1;
        GlobalUnlock(g_documentList.last);
      }
      EXPECT_EQ(static_cast<long>(bytes.size()), end) << what;
    }
    CloseFolder();
  }
  EXPECT_GE(partial, 4) << "the faults reached the second and third documents";
}

// In a run (a drop, whose details dialogs may each change the settings), each
// document is filed as the settings were when it was added; its source goes
// only once the run has made it count.
// A disk that fails the flush before a new block (an I/O error) stops the
// run once: its message is shown once, and the documents it put back are not
// made to count after all when the run ends.
TEST_F(AddDocumentTest, AFailedFlushBeforeANewBlockIsReportedOnceAndCommitsNothing) {
  WriteText(Path("A.TXT"), "alpha");
  WriteText(Path("B.TXT"), "beta");
  FolderImage image;
  for (int i = 0; i < 127; ++i) image.AddDocument("Ann", "X.TXT", "x");
  ASSERT_TRUE(OpenImage(image));
  std::vector<AddRequest> requests;
  for (const char* name : {"A.TXT", "B.TXT"}) {
    Request(name);
    requests.push_back(g_addRequest);
  }
  kvr::io_faults::FailNextFlush();
  int filed = -1;
  EXPECT_EQ(AddDocuments(requests.data(), 2, &filed), kAddFailed);
  kvr::io_faults::Reset();
  EXPECT_EQ(filed, 0);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"Crash ?Disk Error -  1."});
  EXPECT_EQ(g_documentList.count, 127);
  CloseFolder();
  EXPECT_TRUE(CheckMessages(Path("TEST.KVR")).empty());
  EXPECT_TRUE(SameBytes(ReadFile(Path("TEST.KVR")), image.bytes));
}

// In a run (a drop, whose details dialogs may each change the settings), each
// document is filed as the settings were when it was added; its source goes
// only once the run has made it count.
TEST_F(AddDocumentTest, EachDocumentOfARunKeepsTheSettingsItWasAddedWith) {
  WriteText(Path("GOES.TXT"), "bye");
  WriteText(Path("STAYS.TXT"), "kept");
  ASSERT_TRUE(CreateFolderFile("F"));
  BeginAddRun();
  g_settingsWord = kColumnBits | kDeleteAddedFile;
  Request("GOES.TXT");
  EXPECT_EQ(AddDocument(), kAddFiled);
  // The delete bit is cleared before the run ends. If EndAddRun went by the current settings,
  // GOES.TXT would stay; the add has to remember the bit for each document.
  g_settingsWord = kColumnBits;
  Request("STAYS.TXT");
  EXPECT_EQ(AddDocument(), kAddFiled);
  EXPECT_TRUE(Exists(Path("GOES.TXT"))) << "not yet counted";
  // The documents are added but not yet in the list. Until EndAddRun the run may still fail, and a
  // source deleted before that would be lost.
  EXPECT_EQ(g_documentList.count, 0);
  int filed = 0;
  EXPECT_EQ(EndAddRun(&filed), kAddFiled);
  EXPECT_EQ(filed, 2);
  EXPECT_EQ(g_documentList.count, 2);
  EXPECT_FALSE(Exists(Path("GOES.TXT")));
  EXPECT_TRUE(Exists(Path("STAYS.TXT")));
}

TEST_F(AddDocumentTest, RefusalsWriteNothing) {
  WriteText(Path("A.TXT"), "x");
  ASSERT_EQ(mkdir(Path("ADIR").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0644), 0);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and are handed the fixture
    // as an argument.
    void (*prepare)(AddDocumentTest&);
    std::string expected;  // prefix of the one message
  } cases[] = {
      {"missing source", [](AddDocumentTest& t) { t.Request("NONE.TXT"); }, "Crash ?Open failed for - "},
      // Neither a directory nor a FIFO is read: the add does not wait on a FIFO.
      {"directory", [](AddDocumentTest& t) { t.Request("ADIR"); }, "?Not a regular file - "},
      {"FIFO", [](AddDocumentTest& t) { t.Request("FIFO"); }, "?Not a regular file - "},
      {"device", [](AddDocumentTest& t) {
         t.Request("C:\\dev\\zero");  // a dropped file's form: the whole path, no directory
         g_addRequest.sourceDirectory[0] = '\0';
       },
       "?Not a regular file - "},
      // Last: C: mapped away from the host root leaves the scratch directory outside every drive.
      {"no drive holds it", [](AddDocumentTest& t) {
         // This mapping stays in the profile and changes what DosDir and the drive paths mean, so
         // a case placed after it would fail for the wrong reason.
         t.MapDriveC("c");
         t.Request(t.HostPath("A.TXT"));  // a host path as it stands, as typed
         g_addRequest.sourceDirectory[0] = '\0';
       },
       "?No drive holds - /tmp/"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CreateFolderFile("F"));
    // Taken before the request is prepared. Comparing the whole file shows that the refusal came
    // before the first write.
    const auto before = ReadFile(Path("F.KVR"));
    boxes_->Clear();
    c.prepare(*this);
    EXPECT_EQ(AddDocument(), -1) << c.what;
    ASSERT_EQ(boxes_->texts().size(), 1u) << c.what;
    // Compares the start of the message, since the rest is the path of the scratch directory and
    // differs from run to run.
    EXPECT_EQ(boxes_->texts()[0].rfind(c.expected, 0), 0u) << c.what << ": " << boxes_->texts()[0];
    CloseFolder();
    EXPECT_EQ(ReadFile(Path("F.KVR")), before) << c.what;
    std::remove(Path("F.KVR").c_str());
  }
}

TEST_F(AddDocumentTest, NoFolderOpenIsRefused) {
  WriteText(Path("A.TXT"), "x");
  Request("A.TXT");
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?No folder open."});
}

TEST_F(AddDocumentTest, LastDocumentId65535RefusesTheAdd) {
  FolderImage image;
  // IDs are 16-bit words, so after 65535 the next would wrap to 0. The documents fill 511 blocks
  // and 127 slots of another, which leaves one slot free: the refusal comes from the IDs and not
  // from a lack of room.
  for (int i = 0; i < 65535; ++i) image.AddDocument("Ann", "A.TXT", "");
  ASSERT_TRUE(OpenImage(image));
  WriteText(Path("A.TXT"), "x");
  Request("A.TXT");
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Folder full, no Document ID left - TEST.KVR"});
  CloseFolder();
  EXPECT_EQ(ReadFile(Path("TEST.KVR")), image.bytes);
}

TEST_F(AddDocumentTest, AnAddThatWouldPass2GBIsRefused) {
  FolderImage image;
  WriteFile(Path("BIG.KVR"), image.bytes);
  // A sparse file just short of the limit.
  ASSERT_EQ(truncate(Path("BIG.KVR").c_str(), 2147483647L - 5), 0);
  ASSERT_TRUE(OpenFolder("BIG.KVR"));
  // The 10 bytes and the end mark need 11, but the file is 5 short of 2147483647, the largest
  // signed 32-bit offset. The add must see this before it writes, and the length checked at the
  // end shows that it did.
  WriteText(Path("A.TXT"), "0123456789");
  Request("A.TXT");
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"?Folder would grow past 2 GB - BIG.KVR"});
  CloseFolder();
  struct stat st {};
  ASSERT_EQ(stat(Path("BIG.KVR").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2147483647L - 5);
}

TEST_F(AddDocumentTest, RecordAllocationFailureLeavesTheDocumentFiled) {
  WriteText(Path("A.TXT"), "x");
  ASSERT_TRUE(CreateFolderFile("F"));
  // Armed after the folder is created, so it hits the allocation of the record for the list. By
  // then the document is already in the file.
  kvr::memory_faults::FailAllocation(1);
  Request("A.TXT");
  // Here -1 does not mean that nothing was filed: the list misses the document until the folder is
  // opened again. Repeating the add at once would store it twice.
  EXPECT_EQ(AddDocument(), -1);
  EXPECT_EQ(boxes_->texts(), std::vector<std::string>{"AddDocument; Memory Allocation Failed."});
  EXPECT_EQ(g_documentList.count, 0);
  CloseFolder();
  ASSERT_TRUE(OpenFolder("F.KVR"));
  EXPECT_EQ(g_documentList.count, 1);
}

}  // namespace
}  // namespace kvr::testing
