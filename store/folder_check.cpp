#include "store/folder_check.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <set>

#include "store/folder_format.h"
#include "store/folder_io.h"

namespace kvr::check {
namespace {

using namespace kvr::format;
using kvr::store::ReadAt;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

struct Chain {
  std::string problem;
  std::vector<long> blocks;
  int slotsPerBlock = 0;
  uint16_t lastDocumentId = 0;
  long length = 0;
};

Chain WalkChain(FILE* stream) {
  Chain chain;
  chain.length = kvr::store::EndOfFile(stream);
  uint8_t header[kHeaderSize];
  if (chain.length < kHeaderSize || !ReadAt(stream, 0, header, sizeof header)) {
    chain.problem = "the header is cut short";
    return chain;
  }
  const FolderHeader h = DecodeHeader(header);
  chain.slotsPerBlock = h.slotsPerBlock;
  chain.lastDocumentId = h.lastDocumentId;
  const long blockSize = kBlockLinkSize + static_cast<long>(h.slotsPerBlock) * kSlotSize;
  if (h.slotsPerBlock == 0 || blockSize > chain.length - kHeaderSize) {
    chain.problem = Format("slots per block is %d, which does not fit", static_cast<int>(h.slotsPerBlock));
    return chain;
  }

  std::set<long> seen;
  long offset = h.firstBlockOffset;
  const char* which = "first";
  while (offset != 0) {
    if (offset < kHeaderSize) {
      chain.problem = Format("%s block offset %ld points into the header", which, offset);
      return chain;
    }
    if (offset >= chain.length) {
      chain.problem = Format("%s block offset %ld points past the end of the file", which, offset);
      return chain;
    }
    if (!seen.insert(offset).second) {
      chain.problem = Format("the block chain comes back to the block at %ld", offset);
      return chain;
    }
    if (offset + blockSize > chain.length) {
      chain.problem = Format("the block at %ld is cut short", offset);
      return chain;
    }
    chain.blocks.push_back(offset);
    uint8_t link[kBlockLinkSize];
    if (!ReadAt(stream, offset, link, sizeof link)) {
      chain.problem = Format("the block at %ld cannot be read", offset);
      return chain;
    }
    offset = GetLong(link);
    which = "next";
  }
  return chain;
}

}  // namespace

std::string CheckChain(FILE* stream) { return WalkChain(stream).problem; }

std::vector<Problem> CheckFolder(FILE* stream) {
  std::vector<Problem> problems;
  const Chain chain = WalkChain(stream);
  if (!chain.problem.empty()) {
    problems.push_back({-1, chain.problem});
    return problems;
  }

  long expectedId = 1;
  bool freeSeen = false;
  for (size_t b = 0; b < chain.blocks.size(); ++b) {
    const bool lastBlock = b + 1 == chain.blocks.size();
    for (int k = 0; k < chain.slotsPerBlock; ++k) {
      const long slotOffset = chain.blocks[b] + kBlockLinkSize + k * kSlotSize;
      uint8_t slot[kEntrySize];
      if (!ReadAt(stream, slotOffset, slot, sizeof slot)) {
        problems.push_back({slotOffset, "the slot cannot be read"});
        continue;
      }
      const IndexEntry e = DecodeEntry(slot);
      if (e.documentId == 0) {
        if (!freeSeen && !lastBlock) {
          problems.push_back({slotOffset, "a block before the last has a free slot"});
        }
        freeSeen = true;
        continue;
      }
      if (freeSeen) {
        problems.push_back({slotOffset, Format("document %d stands after a free slot", e.documentId)});
      }
      if (e.documentId != expectedId) {
        problems.push_back(
            {slotOffset, Format("document ID %d where %ld was expected", e.documentId, expectedId)});
      }
      ++expectedId;
      if (e.flags & ~(kDeletedFlag | kExternalFlag)) {
        problems.push_back({slotOffset + kFlagsAt, Format("document %d has unknown flags %d", e.documentId, e.flags)});
      }
      const long body = e.bodyOffset;
      if (body < kHeaderSize || body >= chain.length) {
        problems.push_back({slotOffset + kBodyAt,
                            Format("document %d: body offset %ld lies outside the file", e.documentId, body)});
        continue;
      }
      if (e.flags & kExternalFlag) {
        // "LABEL:\DIR\", a NUL and the end mark must lie inside the file.
        char text[256];
        std::fseek(stream, body, SEEK_SET);
        const size_t got = std::fread(text, 1, sizeof text, stream);
        if (std::memchr(text, 0, got) == nullptr) {
          problems.push_back({body, Format("document %d: the external reference has no end", e.documentId)});
        }
      } else if (e.size < 0 || body + static_cast<long>(e.size) > chain.length) {
        problems.push_back({body, Format("document %d: the body runs past the end of the file", e.documentId)});
      }
    }
  }
  const long used = expectedId - 1;
  if (chain.lastDocumentId != used) {
    problems.push_back({kLastIdAt, Format("last Document ID is %d but %ld documents are filed",
                                          chain.lastDocumentId, used)});
  }
  return problems;
}

}  // namespace kvr::check
