// kvr_bench_makefolder FOLDER [COUNT]: writes a folder of COUNT documents
// (65,535 unless given) straight in the file format, so the index benchmark
// does not have to wait for that many `kvr add` runs. The file is laid out as
// filing would leave it: each IndexBlock appended when the block before is
// full, right after the bodies stored so far, and every entry after its body.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "store/folder_format.h"

namespace {

using namespace kvr::format;

const char* const kRecipients[] = {"Marta Quill", "Jonas Everly", "Client file", "Harrow Parish Council",
                                   "R. Penhallow", "Linden Homes Ltd", "Site office"};
const char* const kSenders[] = {"Dana Whitcombe", "Jonas Everly", "Office manager", "Marta Quill",
                                "Field crew 2"};
const char* const kTopics[] = {"boundary letter", "levels, plot 6", "fence line survey", "invoice",
                               "setting-out sheet", "site visit notes", "drainage query", "plan revision C"};

template <size_t N>
const char* Pick(const char* const (&list)[N], unsigned i) {
  return list[i % N];
}

void Grow(std::vector<uint8_t>& file, size_t bytes) { file.resize(file.size() + bytes, 0); }

std::vector<uint8_t> BuildFolder(unsigned count) {
  std::vector<uint8_t> file(static_cast<size_t>(kNewFolderSize), 0);
  FolderHeader header;
  header.createdYear = 93;
  header.createdMonth = 9;  // October: the header counts months from 0
  header.createdDay = 14;
  header.lastDocumentId = static_cast<uint16_t>(count);
  EncodeHeader(header, file.data());

  size_t block = static_cast<size_t>(kFirstBlockOffset);
  int used = 0;
  for (unsigned id = 1; id <= count; ++id) {
    if (used == kSlotsPerBlock) {
      const size_t added = file.size();
      Grow(file, static_cast<size_t>(kBlockLinkSize + kSlotsPerBlock * kSlotSize));
      PutLong(file.data() + block, static_cast<int32_t>(added));
      block = added;
      used = 0;
    }

    char body[64];
    const int length = std::snprintf(body, sizeof body, "Job note %05u: %s.\r\n", id, Pick(kTopics, id));
    IndexEntry entry;
    entry.documentId = static_cast<uint16_t>(id);
    entry.bodyOffset = static_cast<int32_t>(file.size());
    entry.size = length;
    file.insert(file.end(), body, body + length);
    file.push_back(kEndMark);

    std::snprintf(entry.to, sizeof entry.to, "%s", Pick(kRecipients, id));
    std::snprintf(entry.from, sizeof entry.from, "%s", Pick(kSenders, id / 3));
    std::snprintf(entry.subject, sizeof entry.subject, "Job %05u: %s", id, Pick(kTopics, id / 7));
    entry.year = static_cast<uint8_t>(88 + id % 12);
    entry.month = static_cast<uint8_t>(1 + id % 12);
    entry.day = static_cast<uint8_t>(1 + id % 28);
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "N%07u.TXT", id);
    BuildStoredName(fileName, entry.storedName);
    // A few deleted documents, as a folder in use has them; they load like any other.
    entry.flags = id % 97 == 0 ? kDeletedFlag : 0;

    EncodeEntry(entry, file.data() + block + kBlockLinkSize + static_cast<size_t>(used) * kSlotSize);
    ++used;
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kvr_bench_makefolder FOLDER [COUNT]\n");
    return 2;
  }
  unsigned long count = 65535;
  if (argc == 3) {
    char* end = nullptr;
    count = std::strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || count > 65535) {
      std::fprintf(stderr, "kvr_bench_makefolder: COUNT must be 0 to 65535\n");
      return 2;
    }
  }

  const std::vector<uint8_t> file = BuildFolder(static_cast<unsigned>(count));
  // Never over an existing file: it may be someone's folder.
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "kvr_bench_makefolder: cannot create %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    close(fd);
    std::fprintf(stderr, "kvr_bench_makefolder: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = kvr::io::WriteAll(stream, file.data(), file.size());
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "kvr_bench_makefolder: writing %s failed\n", argv[1]);
    unlink(argv[1]);
    return 1;
  }
  std::printf("%s: %lu documents, %zu bytes\n", argv[1], count, file.size());
  return 0;
}
