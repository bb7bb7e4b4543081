#include "retrieve/view_layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/messages.h"
#include "retrieve/document_text.h"
#include "store/document_list.h"
#include "store/folder_format.h"

namespace {

using kvr::format::kEndMark;

constexpr long kWordTextStart = 384;
constexpr long kWordLengthAt = 52;
constexpr int kLookBack = 11;
constexpr int kGiveBack = 10;

bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsKept(int byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\v' || byte == '\f'; }

// Reads the text through the stream in blocks of 64 KB, with the characters
// a cut gave back read again first.
class TextReader {
 public:
  static constexpr size_t kBlock = 64 * 1024;
  TextReader(FILE* stream, long length) : stream_(stream), left_(length), unread_(length), block_(kBlock) {}
  bool More() const { return left_ > 0; }
  int Next() {
    --left_;
    if (!pending_.empty()) {
      const int c = static_cast<unsigned char>(pending_.back());
      pending_.pop_back();
      return c;
    }
    if (at_ == filled_ && !Fill()) return EOF;  // past a short file: dropped, still counted
    return static_cast<unsigned char>(block_[at_++]);
  }
  // The bytes read and not yet taken, when nothing given back comes first:
  // *data and their count, 0 when there are none (or at the file's end).
  size_t Span(const char** data) {
    if (!pending_.empty() || left_ <= 0) return 0;
    if (at_ == filled_ && !Fill()) return 0;
    *data = block_.data() + at_;
    return filled_ - at_;
  }
  // Takes n of the bytes Span gave.
  void Skip(size_t n) {
    at_ += n;
    left_ -= static_cast<long>(n);
  }
  // Puts text back in front of what is still to come, in its order.
  void GiveBack(const char* text, size_t n) {
    for (size_t i = n; i > 0; --i) pending_.push_back(text[i - 1]);
    left_ += static_cast<long>(n);
  }

 private:
  // The next block of the text, never past its end; false at the file's end.
  bool Fill() {
    at_ = filled_ = 0;
    if (unread_ <= 0) return false;
    filled_ = std::fread(block_.data(), 1, std::min(kBlock, static_cast<size_t>(unread_)), stream_);
    // A short file: the rest of the text is not there.
    unread_ = filled_ == 0 ? 0 : unread_ - static_cast<long>(filled_);
    return filled_ > 0;
  }

  FILE* stream_;
  long left_;    // characters still to come, those given back included
  long unread_;  // bytes of the text not yet read from the file
  std::vector<char> block_;
  size_t at_ = 0, filled_ = 0;
  std::string pending_;  // reversed: the next character is at the back
};

// How many of the n bytes at p, from the first, are printable (20h..7Eh).
size_t PrintableRun(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), last = _mm_set1_epi8(0x7E - 0x20);
  for (; n - i >= 16; i += 16) {
    const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), space);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, last), t)));
    if (mask != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~mask));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i] - 0x20) < 0x5F) ++i;
  return i;
}

class LineBuilder {
 public:
  LineBuilder(const TextLayout& layout, TextReader& reader, const std::function<void(const char*)>& addLine)
      : layout_(layout), reader_(reader), addLine_(addLine) {
    capacity_ = layout.capacity < 1 ? 1 : (layout.capacity > kMaxLineCapacity ? kMaxLineCapacity : layout.capacity);
  }

  void Feed(int byte) {
    if (byte == '\n') {
      if (length_ > 0) End('\n');
      return;
    }
    // A byte that is dropped never starts a cut: a full line before CR LF stays whole.
    if (!IsKept(byte)) return;
    if (length_ >= capacity_) {
      const char c = static_cast<char>(byte);
      reader_.GiveBack(&c, 1);
      End(Cut());
      return;
    }
    line()[length_++] = static_cast<char>(byte);
  }

  // Feeds the printable characters at the start of n bytes, as many as the
  // line still has room for, which is what Feed would make of them one by
  // one; returns how many. The rest go to Feed.
  size_t TakePrintable(const char* bytes, size_t n) {
    const size_t room = static_cast<size_t>(capacity_ - length_);
    const size_t count = PrintableRun(bytes, std::min(n, room));
    std::memcpy(line() + length_, bytes, count);
    length_ += static_cast<int>(count);
    return count;
  }

  void Finish() {
    if (length_ > 0) End(0);
  }

 private:
  char* line() { return g_messageBuffer; }

  // Ends the line at the last whitespace among its last 11 characters (the
  // whitespace is dropped, what follows goes back), else gives back the last
  // 10. The first character always stays, so every cut makes progress.
  // Returns the whitespace dropped (0 when none), so that a later re-cut can
  // give it back with the characters that follow it.
  char Cut() {
    const int reach = length_ - 1 < kLookBack ? length_ - 1 : kLookBack;
    for (int i = length_ - 1; i >= length_ - reach; --i) {
      if (IsLineSpace(line()[i])) {
        const char space = line()[i];
        reader_.GiveBack(line() + i + 1, static_cast<size_t>(length_ - i - 1));
        length_ = i;
        return space;
      }
    }
    const int back = length_ - 1 < kGiveBack ? length_ - 1 : kGiveBack;
    reader_.GiveBack(line() + length_ - back, static_cast<size_t>(back));
    length_ -= back;
    return 0;
  }

  int Width() const {
    if (!layout_.measure) return length_;
    return layout_.measure(g_messageBuffer, length_);
  }

  // separator: the newline or whitespace that ended the line (0: none). When a
  // too-wide line is cut again, it goes back after the characters that do, so
  // the text's lines and words stay apart.
  void End(char separator) {
    while (length_ > 1 && Width() > layout_.clientWidth) {
      if (separator != 0) reader_.GiveBack(&separator, 1);
      // The characters cut off go back before the separator.
      separator = Cut();
    }
    line()[length_] = '\0';
    addLine_(line());
    length_ = 0;
  }

  const TextLayout& layout_;
  TextReader& reader_;
  const std::function<void(const char*)>& addLine_;
  int capacity_;
  int length_ = 0;
};

// Lays out the length bytes of text at start in the stream.
void LayOutText(FILE* stream, long start, long length, const TextLayout& layout,
                const std::function<void(const char* line)>& addLine) {
  if (std::fseek(stream, start, SEEK_SET) != 0) return;
  TextReader reader(stream, length);
  LineBuilder builder(layout, reader, addLine);
  // A re-cut of the last line gives characters back, so reading goes on.
  while (reader.More()) {
    while (reader.More()) {
      // Most of a text is runs of printable characters, taken a run at a time.
      const char* span = nullptr;
      const size_t n = reader.Span(&span);
      if (const size_t took = n > 0 ? builder.TakePrintable(span, n) : 0) {
        reader.Skip(took);
        continue;
      }
      builder.Feed(reader.Next());
    }
    builder.Finish();
  }
}

}  // namespace

bool IsWordProcessorDocument(const char* storedName) {
  if (std::strlen(storedName) < 11) return false;
  return std::toupper(static_cast<unsigned char>(storedName[8])) == 'D' &&
         std::toupper(static_cast<unsigned char>(storedName[9])) == 'O' &&
         std::toupper(static_cast<unsigned char>(storedName[10])) == 'C';
}

int ReadExternalReference(FILE* folderStream, const DocumentRecord& record, char* out, size_t room,
                          bool stopAtEndMark) {
  int n = 0;
  const int limit = room == 0 ? 0 : static_cast<int>(room - 1);
  if (std::fseek(folderStream, static_cast<long>(record.bodyOffset), SEEK_SET) == 0) {
    while (n < limit) {
      const int c = std::fgetc(folderStream);
      if (c == EOF || c == 0 || (stopAtEndMark && c == kEndMark)) break;
      out[n++] = static_cast<char>(c);
    }
  }
  if (room > 0) out[n] = '\0';
  return n;
}

void LayOutDocument(FILE* folderStream, const DocumentRecord& record, const TextLayout& layout,
                    const std::function<void(const char* line)>& addLine) {
  if (record.flags & kvr::format::kDeletedFlag) {
    addLine(kDeletedLine);
    return;
  }
  if (record.flags & kvr::format::kExternalFlag) {
    addLine(kExternalLine);
    char reference[kMaxLineCapacity + 1];
    ReadExternalReference(folderStream, record, reference, sizeof reference, true);
    addLine(reference);
    return;
  }

  // A PDF, .docx, .odt, RTF or MIME mail shows its extracted text.
  std::string extracted;
  if (kvr::retrieve::StoredDocumentText(folderStream, record, &extracted)) {
    if (FILE* text = fmemopen(extracted.data(), extracted.size(), "rb")) {
      LayOutText(text, 0, static_cast<long>(extracted.size()), layout, addLine);
      std::fclose(text);
      return;
    }
  }

  long start = static_cast<long>(record.bodyOffset);
  long length = record.size;
  if (IsWordProcessorDocument(record.storedName)) {
    // A document that ends before its text would begin has no text at all.
    length = 0;
    uint8_t field[4];
    if (record.size >= kWordTextStart && std::fseek(folderStream, start + kWordLengthAt, SEEK_SET) == 0 &&
        std::fread(field, 1, sizeof field, folderStream) == sizeof field) {
      const long stored = record.size - kWordTextStart;
      length = kvr::format::GetLong(field);
      if (length > stored) length = stored;
    }
    start += kWordTextStart;
  }
  if (length == 0) {
    addLine(kEmptyTextLine);
    return;
  }
  if (length < 0) return;

  LayOutText(folderStream, start, length, layout, addLine);
}
