#include "store/folder_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "store/folder_format.h"
#include "store/folder_io.h"

namespace kvr::check {
namespace {

using namespace kvr::format;
using kvr::store::ReadAt;
using kvr::store::ReadWholeAt;

constexpr long kBlockSize = kBlockLinkSize + kSlotsPerBlock * kSlotSize;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The header's fixed values, then the chain; empty when both are sound. Each
// block is read whole, once, and handed to onBlock with whether it is the last.
template <typename OnBlock>
std::string CheckHeaderAndChain(FILE* stream, long length, uint16_t* lastId, OnBlock onBlock) {
  uint8_t header[kHeaderSize];
  if (length < kHeaderSize || !ReadAt(stream, 0, header, sizeof header)) return "the header is cut short";
  const FolderHeader h = DecodeHeader(header);
  *lastId = h.lastDocumentId;
  if (h.formatWord != 1) return Format("format word is %d, not 1", static_cast<int>(h.formatWord));
  if (h.slotsPerBlock != kSlotsPerBlock) {
    return Format("slots per block is %d, not %d", static_cast<int>(h.slotsPerBlock), kSlotsPerBlock);
  }
  std::vector<long> blocks;
  std::vector<uint8_t> block(static_cast<size_t>(kBlockSize));
  long offset = h.firstBlockOffset;
  long previousEnd = kHeaderSize;  // a block begins where the one before it ends, or later
  for (const char* which = "first"; offset != 0 || blocks.empty(); which = "next") {
    if (offset < kHeaderSize) return Format("%s block offset %ld points into the header", which, offset);
    if (offset >= length) return Format("%s block offset %ld points past the end of the file", which, offset);
    if (blocks.empty() && offset != kFirstBlockOffset) {
      return Format("first block offset %ld is not %ld", offset, kFirstBlockOffset);
    }
    if (offset < previousEnd) {
      // The blocks so far ascend, so a loop always lands here.
      if (std::binary_search(blocks.begin(), blocks.end(), offset)) {
        return Format("the block chain comes back to the block at %ld", offset);
      }
      return Format("next block offset %ld lies inside an earlier block", offset);
    }
    if (offset + kBlockSize > length) return Format("the block at %ld is cut short", offset);
    if (!ReadWholeAt(stream, offset, block.data(), block.size())) {
      return Format("the block at %ld cannot be read", offset);
    }
    blocks.push_back(offset);
    previousEnd = offset + kBlockSize;
    const long next = GetLong(block.data());
    onBlock(offset, block.data(), next == 0);
    offset = next;
  }
  return std::string();
}

void CheckBody(FILE* stream, long length, long slotOffset, const IndexEntry& e, std::vector<Problem>* problems) {
  const long body = e.bodyOffset;
  const int id = e.documentId;
  if (body < 0 || body >= length) {
    problems->push_back({slotOffset + kBodyAt, Format("document %d: body offset %ld lies outside the file", id, body)});
    return;
  }
  if (body < kNewFolderSize) {
    problems->push_back(
        {slotOffset + kBodyAt, Format("document %d: body offset %ld lies in the header or the first block", id, body)});
    return;
  }
  if (e.size < 0) {
    problems->push_back({slotOffset + kSizeAt, Format("document %d: size %ld is negative", id, static_cast<long>(e.size))});
    return;
  }
  if (e.flags & kExternalFlag) {
    // "LABEL:\DIR\", a NUL and the end mark must lie inside the file.
    char text[kReferenceRoom];
    const long room = std::min(kReferenceRoom, length - body);
    if (!ReadAt(stream, body, text, static_cast<size_t>(room)) || std::memchr(text, 0, static_cast<size_t>(room)) == nullptr) {
      problems->push_back({body, Format("document %d: the external reference has no end", id)});
    }
  } else if (body + static_cast<long>(e.size) > length) {
    problems->push_back({body, Format("document %d: the body runs past the end of the file", id)});
  }
}

}  // namespace

Examination ExamineFolder(FILE* stream, const std::function<void(long offset, const uint8_t* block)>& onBlock) {
  Examination result;
  result.length = kvr::store::EndOfFile(stream);
  // A damaged folder keeps some of its header's fixed values; a file that
  // keeps none of them, or is too short to hold them, is no folder.
  uint8_t fixed[8];
  if (result.length >= 0 && (result.length < static_cast<long>(sizeof fixed) || !ReadAt(stream, 0, fixed, sizeof fixed))) {
    result.notAFolder = true;
  } else if (result.length >= 0) {
    result.notAFolder = GetWord(fixed + kFormatWordAt) != 1 && GetLong(fixed + kFirstBlockAt) != kFirstBlockOffset &&
                        GetWord(fixed + kSlotsPerBlockAt) != kSlotsPerBlock;
  }
  // The slots are checked as their blocks come, but damage to the chain
  // outweighs anything they show, and is then the only problem told.
  bool freeSeen = false;
  const auto checkSlots = [&](long blockOffset, const uint8_t* block, bool lastBlock) {
    if (onBlock) onBlock(blockOffset, block);
    for (int k = 0; k < kSlotsPerBlock; ++k) {
      const long slotOffset = blockOffset + kBlockLinkSize + k * kSlotSize;
      const IndexEntry e = DecodeEntry(block + kBlockLinkSize + k * kSlotSize);
      if (e.documentId == 0) {
        if (!freeSeen && !lastBlock) result.problems.push_back({slotOffset, "a block before the last has a free slot"});
        freeSeen = true;
        continue;
      }
      if (freeSeen) {
        result.problems.push_back({slotOffset, Format("document %d stands after a free slot", e.documentId)});
      }
      ++result.filed;
      if (e.documentId != result.filed) {
        result.problems.push_back(
            {slotOffset, Format("document ID %d where %ld was expected", e.documentId, result.filed)});
      }
      if (e.flags & ~(kDeletedFlag | kExternalFlag)) {
        result.problems.push_back(
            {slotOffset + kFlagsAt, Format("document %d has unknown flags %d", e.documentId, e.flags)});
      }
      CheckBody(stream, result.length, slotOffset, e, &result.problems);
    }
  };
  const std::string damage = CheckHeaderAndChain(stream, result.length, &result.lastDocumentId, checkSlots);
  if (!damage.empty()) {
    result.filed = 0;
    result.problems = {{-1, damage}};
    return result;
  }
  // One less is an add cut short before its counter: open finishes it.
  if (result.lastDocumentId != result.filed && result.lastDocumentId + 1L != result.filed) {
    result.problems.push_back({kLastIdAt, Format("last Document ID is %d but %ld documents are filed",
                                                 result.lastDocumentId, result.filed)});
  }
  return result;
}

std::vector<Problem> CheckFolder(FILE* stream) { return ExamineFolder(stream).problems; }

}  // namespace kvr::check
