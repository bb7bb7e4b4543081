// kvr_bench_searchcorpus FOLDER DIR COUNT BYTES PLANTED EVERY: writes COUNT
// documents of BYTES bytes of English-like CR LF lines twice: filed in a new
// folder FOLDER (straight in the file format, laid out as filing would leave
// it) and as the files DIR/NNNNN.txt, so that the search and grep read the
// same bytes. Every EVERY-th document holds the phrase PLANTED once, in
// capitals, somewhere in its middle; the word list cannot make it otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/xorshift.h"
#include "store/folder_format.h"

namespace {

using namespace kvr::format;

// A word is picked by its index modulo the list's length, so adding, removing or moving words
// changes the text that every seed gives.
const char* const kWords[] = {
    "the",     "of",       "and",     "to",      "a",        "in",      "that",    "it",      "was",    "for",
    "on",      "are",      "as",      "with",    "his",      "they",    "at",      "be",      "this",   "from",
    "have",    "or",       "by",      "one",     "had",      "not",     "but",     "what",    "all",    "were",
    "when",    "we",       "there",   "can",     "an",       "your",    "which",   "their",   "said",   "if",
    "do",      "will",     "each",    "about",   "how",      "up",      "out",     "them",    "then",   "she",
    "many",    "some",     "so",      "these",   "would",    "other",   "into",    "has",     "more",   "her",
    "two",     "like",     "him",     "see",     "time",     "could",   "no",      "make",    "than",   "first",
    "been",    "its",      "who",     "now",     "people",   "my",      "made",    "over",    "did",    "down",
    "only",    "way",      "find",    "use",     "may",      "water",   "long",    "little",  "very",   "after",
    "words",   "called",   "just",    "where",   "most",     "know",    "fence",   "boundary", "stone", "survey",
    "letter",  "council",  "parish",  "meeting", "drainage", "levels",  "plot",    "office",  "visit",  "notes",
    "invoice", "Tuesday",  "March",   "London",  "Mr",       "Mrs",     "Smith",   "Quill",   "Everly", "report",
};

class Lines {
 public:
  // The odd multiplier gives different ids different starting states, wrapping modulo 2^32, so
  // neighbouring documents do not share their text. Id 1 starts at 2654435762.
  explicit Lines(unsigned seed) : random_(seed * 2654435761u + 1) {}
  // One line of about 50 to 80 characters, CR LF at its end.
  void Append(std::string& out) {
    // The length is measured from here because out already holds the earlier lines. The target is
    // 50 to 79, and the word that reaches it is kept whole: at 78 of 79, one more word of 8
    // letters and a two-character separator make 88 before CR LF.
    const size_t start = out.size();
    const size_t target = 50 + Next() % 30;
    bool capital = true;
    while (out.size() - start < target) {
      std::string word = kWords[Next() % std::size(kWords)];
      if (capital) word[0] = static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
      out += word;
      // One draw settles both the separator and the next word's case: 0 ends the sentence, 1 puts
      // a comma, and the other 14 values give a space. The last word gets its separator too, so a
      // blank stands before CR LF.
      const unsigned p = Next() % 16;
      capital = p == 0;
      out += p == 0 ? ". " : p == 1 ? ", " : " ";
    }
    out += "\r\n";
  }

 private:
  unsigned Next() { return random_.Next(); }
  kvr::bench::Xorshift32 random_;
};

// Builds the text from the id alone, apart from the planted sentence, so the same arguments give
// the same bytes again. Planting draws no random numbers, so the lines around the sentence are
// those the document would have had without it.
std::string Document(unsigned id, size_t bytes, const std::string& planted, bool plant) {
  std::string text;
  text.reserve(bytes + 200);
  Lines lines(id);
  while (text.size() < bytes) {
    // Planted at the first line end at or past the half, so the phrase is never split by a line
    // break of the generator's: with 2000 bytes, at the first line end from 1000 on. Clearing
    // plant keeps it to once.
    if (plant && text.size() >= bytes / 2) {
      text += "Minutes of the " + planted + " held on Tuesday.\r\n";
      plant = false;
    }
    lines.Append(text);
  }
  // The last line usually runs past the size asked for; cutting it gives exactly that many bytes,
  // even if the text then ends inside a word.
  text.resize(bytes);
  return text;
}

// Writes at a given offset without using the descriptor's file position, so main can go back to
// fill a link or a slot and then go on appending without seeking. pwrite may take only part of the
// data, hence the loop.
bool WriteAllAt(int fd, const void* data, size_t n, off_t at) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure too; going round again could loop for ever.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

bool WriteFileOnce(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = WriteAllAt(fd, text.data(), text.size(), 0);
  // close comes first in the condition, so the descriptor is released even when the write failed.
  return close(fd) == 0 && ok;
}

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "kvr_bench_searchcorpus: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: kvr_bench_searchcorpus FOLDER DIR COUNT BYTES PLANTED EVERY\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string dir = argv[2];
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  const unsigned long bytes = std::strtoul(argv[4], nullptr, 10);
  std::string planted = argv[5];
  // Only ASCII letters are changed. "stone survey" becomes "STONE SURVEY", which stays distinct
  // from the same two words drawn by chance.
  for (char& c : planted) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const unsigned long every = std::strtoul(argv[6], nullptr, 10);
  // Ids are 16 bits wide and offsets are stored as int32_t. The extra byte is the end mark after
  // each body, and 2.0e9 leaves about 147 million bytes below the int32_t limit for the header and
  // index blocks. EVERY must not be 0 because it divides the id below.
  if (count == 0 || count > 65535 || bytes == 0 || every == 0 ||
      static_cast<double>(count) * static_cast<double>(bytes + 1) > 2.0e9) {
    std::fprintf(stderr, "kvr_bench_searchcorpus: COUNT 1..65535, BYTES and EVERY above 0, under 2 GB in all\n");
    return 2;
  }
  // mkdir also fails when the directory exists, so the text files of two runs never mix.
  if (mkdir(dir.c_str(), 0755) != 0) return Fail("cannot make", dir);
  // Never over an existing file: it may be someone's folder.
  const int fd = open(folder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot create", folder);

  std::vector<uint8_t> start(static_cast<size_t>(kNewFolderSize), 0);
  FolderHeader header;
  header.createdYear = 93;
  header.createdMonth = 9;
  header.createdDay = 14;
  header.lastDocumentId = static_cast<uint16_t>(count);
  EncodeHeader(header, start.data());
  bool ok = WriteAllAt(fd, start.data(), start.size(), 0);
  // Three values steer the layout: end is where the next bytes are appended, block is where the
  // current index block starts, and used counts its filled slots.
  off_t end = static_cast<off_t>(start.size());
  off_t block = kFirstBlockOffset;
  int used = 0;
  const std::vector<uint8_t> emptyBlock(static_cast<size_t>(kBlockLinkSize + kSlotsPerBlock * kSlotSize), 0);
  for (unsigned id = 1; ok && id <= count; ++id) {
    // A block is added only when another document needs a slot, so a count that just fills the
    // last block leaves no empty one behind. The link goes into the old block, so block may move
    // to the new one only after that write.
    if (used == kSlotsPerBlock) {
      uint8_t link[4];
      PutLong(link, static_cast<int32_t>(end));
      ok = WriteAllAt(fd, link, 4, block) && WriteAllAt(fd, emptyBlock.data(), emptyBlock.size(), end);
      block = end;
      end += static_cast<off_t>(emptyBlock.size());
      used = 0;
    }
    std::string text = Document(id, bytes, planted, id % every == 0);
    char name[32];
    std::snprintf(name, sizeof name, "/%05u.txt", id);
    if (!WriteFileOnce(dir + name, text)) {
      close(fd);
      return Fail("cannot write", dir + name);
    }
    IndexEntry entry;
    entry.documentId = static_cast<uint16_t>(id);
    entry.bodyOffset = static_cast<int32_t>(end);
    // Taken before the end mark is appended to text, so the stored size counts the body alone.
    entry.size = static_cast<int32_t>(text.size());
    std::snprintf(entry.to, sizeof entry.to, "%s", id % 2 ? "Marta Quill" : "Parish Council");
    std::snprintf(entry.from, sizeof entry.from, "%s", id % 3 ? "Jonas Everly" : "Site office");
    std::snprintf(entry.subject, sizeof entry.subject, "Notes %05u, boundary survey", id);
    entry.year = 93;
    entry.month = static_cast<uint8_t>(1 + id % 12);
    entry.day = static_cast<uint8_t>(1 + id % 28);
    // The + 1 skips the slash: for id 7, name is "/00007.txt" and the stored name is built from
    // "00007.txt".
    BuildStoredName(name + 1, entry.storedName);
    // Added only after the text file was written, so the mark goes into the folder and not into
    // the file that grep reads.
    text.push_back(static_cast<char>(kEndMark));
    uint8_t slot[kEntrySize];
    EncodeEntry(entry, slot);
    ok = WriteAllAt(fd, text.data(), text.size(), end) &&
         WriteAllAt(fd, slot, sizeof slot, block + kBlockLinkSize + used * kSlotSize);
    // The entry and the body write both needed the old end. With 1000 bytes a document it moves on
    // by 1001.
    end += static_cast<off_t>(text.size());
    ++used;
  }
  // close is called first so that it runs even after a failed write; its own failure also counts,
  // since a write error may show only then.
  if (close(fd) != 0 || !ok) {
    unlink(folder.c_str());
    return Fail("writing failed:", folder);
  }
  std::printf("%s: %lu documents of %lu bytes\n", folder.c_str(), count, bytes);
  return 0;
}
