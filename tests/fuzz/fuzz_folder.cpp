// Any bytes as a folder file: opened, loaded, listed and checked, then an add
// and a delete on it. A folder that checks clean stays clean, and every
// document reported filed is listed; one that does not is refused by open with
// nothing written.
#include <cstring>

#include "common/column_table.h"
#include "common/settings.h"
#include "platform/memory.h"
#include "store/add_document.h"
#include "store/delete_document.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store/folder_check.h"
#include "store/folder_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvr::fuzz::Scratch;

kvr::check::Examination Examine(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_REQUIRE(f != nullptr);
  kvr::check::Examination exam = kvr::check::ExamineFolder(f);
  std::fclose(f);
  return exam;
}

// Walks the list as the list window and kvr list do; IDs run 1..count.
void ListEverything() {
  long position = 0;
  char line[kLineRoom];
  for (HGLOBAL h = g_documentList.first; h != 0;) {
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    FUZZ_REQUIRE(record != nullptr);
    ++position;
    FUZZ_REQUIRE(record->documentId == position);
    BuildIndexLine(*record, kColumnBits, line, sizeof line);
    const HGLOBAL next = record->next;
    GlobalUnlock(h);
    h = next;
  }
  FUZZ_REQUIRE(position == g_documentList.count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get();
  const std::string folder = scratch.Path("F.KVR");
  static bool sourceWritten = false;
  if (!sourceWritten) {
    const char text[] = "To: Ann\r\nSubject: fuzz\r\n\r\nbody\r\n";
    Scratch::Write(scratch.Path("SOURCE.TXT"), reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    sourceWritten = true;
  }
  Scratch::Write(folder, data, size);
  g_settingsWord = kColumnBits;
  scratch.boxes().Clear();

  const kvr::check::Examination before = Examine(folder);
  const bool opened = OpenFolder("F.KVR");
  if (!before.problems.empty()) {
    // Refused, and not a byte written.
    FUZZ_REQUIRE(!opened);
    const std::vector<uint8_t> after = Scratch::Read(folder);
    FUZZ_REQUIRE(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
    return 0;
  }
  FUZZ_REQUIRE(opened);
  ListEverything();
  const long count = g_documentList.count;
  FUZZ_REQUIRE(count == before.filed);

  g_addRequest = AddRequest{};
  std::snprintf(g_addRequest.fileName, sizeof g_addRequest.fileName, "%s", "SOURCE.TXT");
  std::strcpy(g_addRequest.to, "Ann");
  const int added = AddDocument();
  // Only a full folder (65535 IDs, or 2 GB) may refuse; then nothing changed.
  if (added == kAddFiled) {
    FUZZ_REQUIRE(g_documentList.count == count + 1);
  } else {
    FUZZ_REQUIRE(count == 65535);
  }
  if (g_documentList.count > 0) {
    bool written = false;
    FUZZ_REQUIRE(MarkDocumentDeleted(1 + static_cast<long>(size % static_cast<size_t>(g_documentList.count)), &written) ==
                 kDeleteDone);
    FUZZ_REQUIRE(written);
  }
  ListEverything();
  CloseFolder();

  const kvr::check::Examination after = Examine(folder);
  FUZZ_REQUIRE(after.problems.empty());
  FUZZ_REQUIRE(after.filed == count + (added == kAddFiled ? 1 : 0));
  FUZZ_REQUIRE(after.lastDocumentId == after.filed);
  FUZZ_REQUIRE(OpenFolder("F.KVR"));
  FUZZ_REQUIRE(g_documentList.count == after.filed);
  ListEverything();
  CloseFolder();
  FUZZ_REQUIRE(kvr::memory_faults::LiveBlocks() == 0);
  return 0;
}
