// A saved Outlook message: a compound file whose properties stand one to a
// stream ("__substg1.0_" with the property's tag and type in hex), or for
// the fixed-size ones in the "__properties_version1.0" stream. The body is
// the plain one, else the compressed RTF one's text; each attachment
// ("__attach_version1.0_#n") gives one line of its name.
#include <glib.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "documents/ole2.h"

namespace kvr::documents::internal {

namespace {

enum Property : unsigned {
  kSubject = 0x0037, kSubmitTime = 0x0039, kSentRepresentingAddress = 0x0065, kSenderName = 0x0C1A,
  kSenderAddress = 0x0C1F, kDisplayTo = 0x0E04, kDeliveryTime = 0x0E06, kBody = 0x1000, kRtfCompressed = 0x1009,
  kDisplayName = 0x3001, kAttachFileName = 0x3704, kAttachLongFileName = 0x3707, kInternetCodePage = 0x3FDE,
  kMessageCodePage = 0x3FFD, kSenderSmtpAddress = 0x5D01,
};
enum PropertyType : unsigned { kLong = 0x0003, kTime = 0x0040, kString8 = 0x001E, kUnicode = 0x001F, kBinary = 0x0102 };
constexpr size_t kMessageHeader = 32;  // the top-level properties stream's header
constexpr size_t kPropertyEntry = 16;
constexpr int kMaxAttachmentLines = 1000;

// The RTF dictionary's first 207 bytes, as every compressed RTF body starts.
constexpr char kRtfPrelude[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kPreludeLength = sizeof kRtfPrelude - 1;
static_assert(kPreludeLength == 207);
constexpr uint32_t kCompressed = 0x75465A4C;  // "LZFu"
constexpr uint32_t kStored = 0x414C454D;      // "MELA"
constexpr size_t kRtfHeader = 16;

uint32_t U32(const unsigned char* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string StreamName(unsigned id, unsigned type) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", id, type);
  return name;
}

class Properties {
 public:
  Properties(GsfInfile* storage, int codePage) : storage_(storage), codePage_(codePage) {}

  // A string property, UTF-16 or 8-bit in the message's code page; "" when absent.
  std::string String(unsigned id) const {
    std::string bytes, utf8;
    if (ReadStream(storage_, StreamName(id, kUnicode).c_str(), &bytes)) {
      std::u16string units(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
      }
      AppendUtf16(units, &utf8);
    } else if (ReadStream(storage_, StreamName(id, kString8).c_str(), &bytes)) {
      AppendUtf16(WidenCodePage(bytes.data(), bytes.size(), codePage_), &utf8);
    }
    const size_t nul = utf8.find('\0');  // strings are stored with their terminator
    if (nul != std::string::npos) utf8.resize(nul);
    return utf8;
  }
  bool Binary(unsigned id, std::string* bytes) const {
    return ReadStream(storage_, StreamName(id, kBinary).c_str(), bytes);
  }

 private:
  GsfInfile* storage_;
  int codePage_;
};

// The fixed-size properties of the message itself.
struct Fixed {
  int codePage = 1252;
  bool dated = false;
  uint64_t time = 0;  // 100 ns since 1601
};

Fixed ReadFixed(GsfInfile* infile) {
  Fixed fixed;
  std::string bytes;
  if (!ReadStream(infile, "__properties_version1.0", &bytes)) return fixed;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  uint64_t delivered = 0;
  int internetPage = 0;
  for (size_t at = kMessageHeader; at + kPropertyEntry <= bytes.size(); at += kPropertyEntry) {
    const uint32_t tag = U32(p + at);
    const unsigned id = tag >> 16, type = tag & 0xFFFF;
    const uint64_t value = U32(p + at + 8) | static_cast<uint64_t>(U32(p + at + 12)) << 32;
    if (type == kLong && id == kMessageCodePage) fixed.codePage = static_cast<int>(U32(p + at + 8));
    if (type == kLong && id == kInternetCodePage) internetPage = static_cast<int>(U32(p + at + 8));
    if (type == kTime && id == kSubmitTime) fixed.time = value;
    if (type == kTime && id == kDeliveryTime) delivered = value;
  }
  if (fixed.codePage <= 0 && internetPage > 0) fixed.codePage = internetPage;
  if (fixed.codePage == 65001 || fixed.codePage <= 0) fixed.codePage = 1252;
  if (fixed.time == 0) fixed.time = delivered;
  fixed.dated = fixed.time != 0;
  return fixed;
}

void SetDate(uint64_t fileTime, RawDocument* out) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970 in 100 ns since 1601
  if (fileTime < kUnixEpoch) return;
  const auto seconds = static_cast<time_t>((fileTime - kUnixEpoch) / 10000000ull);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return;
  out->dated = true;
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
}

bool HasAt(const std::string& address) { return address.find('@') != std::string::npos; }

std::string Sender(const Properties& message) {
  const std::string name = message.String(kSenderName);
  std::string address = message.String(kSenderSmtpAddress);
  if (!HasAt(address)) address = message.String(kSenderAddress);
  if (!HasAt(address)) address = message.String(kSentRepresentingAddress);
  if (!HasAt(address)) address.clear();  // an Exchange path says nothing to a reader
  if (name.empty()) return address;
  if (address.empty() || address == name) return name;
  return name + " <" + address + ">";
}

void AttachmentLines(GsfInfile* infile, int codePage, const Budget& budget, std::string* text) {
  const int n = gsf_infile_num_children(infile);
  int lines = 0;
  for (int i = 0; i < n && lines < kMaxAttachmentLines; ++i) {
    const char* child = gsf_infile_name_by_index(infile, i);
    if (child == nullptr || std::strncmp(child, "__attach_version1.0_", 20) != 0) continue;
    GsfInput* input = gsf_infile_child_by_index(infile, i);
    if (input == nullptr) continue;
    if (GSF_IS_INFILE(input)) {
      const Properties attachment(GSF_INFILE(input), codePage);
      std::string name = attachment.String(kAttachLongFileName);
      if (name.empty()) name = attachment.String(kAttachFileName);
      if (name.empty()) name = attachment.String(kDisplayName);
      if (!name.empty()) {
        for (char& c : name) {
          if (c == '\n' || c == '\r') c = ' ';
        }
        budget.Append(*text, "Attachment: " + name + "\n");
        ++lines;
      }
    }
    g_object_unref(input);
  }
}

}  // namespace

bool DecompressRtf(const std::string& compressed, size_t limit, std::string* rtf) {
  if (compressed.size() < kRtfHeader) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(compressed.data());
  const uint32_t compressedSize = U32(p), rawSize = U32(p + 4), magic = U32(p + 8);
  // The size counts the header's last 12 bytes and the data; trust the lesser.
  const size_t end = std::min<uint64_t>(compressed.size(), 4ull + compressedSize);
  rtf->clear();
  if (magic == kStored) {
    if (end < kRtfHeader) return false;
    rtf->assign(compressed, kRtfHeader, std::min<size_t>({end - kRtfHeader, size_t{rawSize}, limit}));
    return true;
  }
  if (magic != kCompressed) return false;

  unsigned char dictionary[4096];
  std::memcpy(dictionary, kRtfPrelude, kPreludeLength);
  std::memset(dictionary + kPreludeLength, 0, sizeof dictionary - kPreludeLength);
  size_t write = kPreludeLength;
  const size_t want = std::min<size_t>(rawSize, limit);
  size_t at = kRtfHeader;
  while (at < end && rtf->size() < want) {
    const unsigned control = p[at++];
    for (int bit = 0; bit < 8 && rtf->size() < want; ++bit) {
      if (at >= end) return true;  // a run cut short at the data's end
      if ((control & (1u << bit)) == 0) {
        const unsigned char c = p[at++];
        rtf->push_back(static_cast<char>(c));
        dictionary[write] = c;
        write = (write + 1) % sizeof dictionary;
        continue;
      }
      if (end - at < 2) return false;
      const unsigned reference = static_cast<unsigned>(p[at]) << 8 | p[at + 1];
      at += 2;
      size_t read = reference >> 4;
      const size_t length = (reference & 0x0F) + 2;
      if (read == write) return true;  // the end mark
      for (size_t k = 0; k < length && rtf->size() < want; ++k) {
        const unsigned char c = dictionary[read];
        read = (read + 1) % sizeof dictionary;
        rtf->push_back(static_cast<char>(c));
        dictionary[write] = c;
        write = (write + 1) % sizeof dictionary;
      }
    }
  }
  return true;
}

bool ReadMessage(GsfInfile* infile, bool wantText, const Budget& budget, RawDocument* out) {
  const Fixed fixed = ReadFixed(infile);
  const Properties message(infile, fixed.codePage);
  RawDocument raw;
  raw.to = message.String(kDisplayTo);
  raw.author = Sender(message);
  raw.subject = message.String(kSubject);
  if (fixed.dated) SetDate(fixed.time, &raw);
  if (wantText) {
    std::string body = message.String(kBody);
    std::string compressed, rtf;
    if (body.empty() && message.Binary(kRtfCompressed, &compressed) &&
        DecompressRtf(compressed, kMaxDocumentBytes, &rtf) && !rtf.empty()) {
      RawDocument fromRtf;
      if (ReadRtf(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size(), true, budget, &fromRtf)) {
        body = std::move(fromRtf.text);
      }
    }
    // Line ends as line feeds, CR LF as one.
    std::string lines;
    lines.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '\r') {
        lines.push_back(body[i]);
      } else if (i + 1 >= body.size() || body[i + 1] != '\n') {
        lines.push_back('\n');
      }
    }
    budget.Append(raw.text, lines);
    if (!raw.text.empty() && raw.text.back() != '\n') budget.Append(raw.text, "\n");
    AttachmentLines(infile, fixed.codePage, budget, &raw.text);
  }
  *out = std::move(raw);
  return true;
}

}  // namespace kvr::documents::internal
