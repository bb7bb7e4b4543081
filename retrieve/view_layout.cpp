#include "retrieve/view_layout.h"

#include <cctype>
#include <cstring>
#include <string>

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

// Reads the text through the stream, byte by byte, with the characters a cut
// gave back read again first.
class TextReader {
 public:
  TextReader(FILE* stream, long length) : stream_(stream), left_(length) {}
  bool More() const { return left_ > 0; }
  int Next() {
    --left_;
    if (!pending_.empty()) {
      const int c = static_cast<unsigned char>(pending_.back());
      pending_.pop_back();
      return c;
    }
    return std::fgetc(stream_);  // EOF past a short file: dropped, still counted
  }
  // Puts text back in front of what is still to come, in its order.
  void GiveBack(const char* text, size_t n) {
    for (size_t i = n; i > 0; --i) pending_.push_back(text[i - 1]);
    left_ += static_cast<long>(n);
  }

 private:
  FILE* stream_;
  long left_;
  std::string pending_;  // reversed: the next character is at the back
};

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
    while (reader.More()) builder.Feed(reader.Next());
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
