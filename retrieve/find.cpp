#include "retrieve/find.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "documents/document_reader.h"
#include "platform/memory.h"
#include "retrieve/document_text.h"
#include "retrieve/search_scan.h"
#include "retrieve/selection_list.h"
#include "store/document_list.h"
#include "store/folder.h"

namespace kvr::retrieve {

namespace {

// Below this much text to read, one thread does it faster than several
// start; above it, a thread gets at least this much.
unsigned long long g_bytesPerThread = 32ull * 1024 * 1024;
constexpr unsigned kMostThreads = 8;  // the page cache feeds no more than this

// One document of the walk, in index order.
struct Document {
  HGLOBAL handle;
  long long offset;  // the stored text to read, when size > 0
  long long size;
  bool hit;
};

// Whether the stored document is a MIME mail.
bool StoredMail(const DocumentRecord& record) {
  unsigned char start[kvr::documents::kRecognitionBytes];
  const ssize_t got = pread(g_folder.handle, start, std::min<size_t>(sizeof start, static_cast<size_t>(record.size)),
                            static_cast<off_t>(record.bodyOffset));
  return got > 0 && kvr::documents::MayBeMimeMail(start, static_cast<size_t>(got));
}

// The per-document step: what decides a document before its stored text is
// read. Runs on the calling thread, in index order. Returns true when the
// document is decided (document->hit says how); false when its stored text,
// offset and size set, is still to be tested.
bool Decide(const DocumentRecord& record, SearchPattern& pattern, bool index, bool text, bool* sampled,
            Document* document) {
  document->hit = false;
  document->size = 0;
  if ((record.flags & kvr::format::kDeletedFlag) != 0) return true;
  if (index && IndexContains(record, pattern)) {
    document->hit = true;
    return true;
  }
  if (!text || (record.flags & kvr::format::kExternalFlag) != 0) return true;
  // A PDF, .docx, .odt, RTF or MIME mail is tested by its extracted text;
  // a mail's stored bytes as well.
  std::string extracted;
  if (StoredDocumentText(g_folder.stream, record, &extracted)) {
    // The first text met tells which of the pattern's pairs is rare.
    if (!*sampled) ChooseUnicodeProbes(pattern, extracted);
    *sampled = true;
    document->hit = UnicodeTextContains(extracted, pattern);
    if (document->hit || !StoredMail(record)) return true;
  }
  document->offset = record.bodyOffset;
  document->size = record.size;
  return false;
}

// Tests the stored texts of the undecided documents, taking them in turn
// from next; each thread with its own scan.
void TestTexts(int fd, const SearchPattern& pattern, std::vector<Document>& documents,
               const std::vector<size_t>& undecided, std::atomic<size_t>& next, TextScan& scan) {
  for (size_t i = next++; i < undecided.size(); i = next++) {
    Document& d = documents[undecided[i]];
    d.hit = scan.ContainsStored(fd, d.offset, d.size, pattern);
  }
}

// Which pair of the pattern's characters the text scan looks for is settled
// by a sample of the texts it is to read: the first 16 KB of up to 8 of
// them, spread over the folder.
void ChoosePairFromTexts(int fd, const std::vector<Document>& documents, const std::vector<size_t>& undecided,
                         SearchPattern& pattern) {
  constexpr long long kEach = 16 * 1024;
  constexpr size_t kTexts = 8;
  if (pattern.length < 2 || undecided.empty()) return;
  std::vector<unsigned char> sample;
  sample.reserve(kTexts * kEach);
  for (size_t k = 0; k < undecided.size() && sample.size() < kTexts * kEach;
       k += std::max<size_t>(1, undecided.size() / kTexts)) {
    const Document& d = documents[undecided[k]];
    const size_t at = sample.size();
    sample.resize(at + static_cast<size_t>(std::min(kEach, d.size)));
    const ssize_t got = pread(fd, sample.data() + at, sample.size() - at, static_cast<off_t>(d.offset));
    sample.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
  }
  ChoosePair(pattern, sample.data(), sample.size());
}

// The cores this process may run on (taskset and cpusets narrow them).
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void TestTextsOnThreads(int fd, const SearchPattern& pattern, std::vector<Document>& documents,
                        const std::vector<size_t>& undecided, unsigned long long bytes) {
  const unsigned cores = UsableCores();
  const auto wanted = static_cast<unsigned>(std::min<unsigned long long>(bytes / g_bytesPerThread, std::min(cores, kMostThreads)));
  const unsigned count = std::max(1u, wanted);
  std::vector<TextScan> scans(count);  // allocated here: a thread must not fail for memory
  std::atomic<size_t> next{0};
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < count; ++t) {
    try {
      helpers.emplace_back(TestTexts, fd, std::cref(pattern), std::ref(documents), std::cref(undecided),
                           std::ref(next), std::ref(scans[t]));
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread takes what is left
    }
  }
  TestTexts(fd, pattern, documents, undecided, next, scans[0]);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void SetTextBytesPerThread(unsigned long long bytes) { g_bytesPerThread = std::max(1ull, bytes); }

int Find(const char* typed, WORD options, const HitFunction& onHit) {
  SearchPattern pattern = MakeUnicodePattern(typed, (options & kMatchCase) != 0);
  const bool index = (options & kSearchIndex) != 0;
  const bool text = (options & kSearchText) != 0 && g_folder.stream != nullptr;
  // The texts are read through the descriptor, beside the stream: whatever
  // the stream still holds to write must be in the file first.
  if (text) std::fflush(g_folder.stream);

  // The walk: each document decided on this thread where it can be, the
  // others' stored texts gathered, then tested, on several threads when
  // there is much to read.
  std::vector<Document> documents;
  std::vector<size_t> undecided;
  unsigned long long bytes = 0;
  bool sampled = false;
  for (HGLOBAL h = g_documentList.first; h != 0;) {
    g_currentHandle = h;  // the walk's cursor
    const auto* record = static_cast<const DocumentRecord*>(GlobalLock(h));
    if (record == nullptr) break;  // the rest of the list cannot be reached
    Document document{h, 0, 0, false};
    if (!Decide(*record, pattern, index, text, &sampled, &document)) {
      undecided.push_back(documents.size());
      bytes += static_cast<unsigned long long>(std::max(0LL, document.size));
    }
    documents.push_back(document);
    const HGLOBAL next = record->next;
    GlobalUnlock(h);
    h = next;
  }
  if (!undecided.empty()) {
    ChoosePairFromTexts(g_folder.handle, documents, undecided, pattern);
    TestTextsOnThreads(g_folder.handle, pattern, documents, undecided, bytes);
  }

  int hits = 0;
  for (const Document& document : documents) {
    if (!document.hit) continue;
    ++hits;
    if (const auto* record = static_cast<const DocumentRecord*>(GlobalLock(document.handle))) {
      onHit(document.handle, *record);
      GlobalUnlock(document.handle);
    }
  }
  g_currentHandle = 0;
  return hits;
}

}  // namespace kvr::retrieve
