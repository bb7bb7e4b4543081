// Word 2007+ (.docx) and OpenDocument text (.odt): zip archives of XML parts,
// opened with libzip and read with libxml2's streaming reader. Also the XMP
// packet of a PDF, which is XML too.
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "documents/readers.h"

namespace kvr::documents::internal {

namespace {

constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr const char* kOdfMeta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr const char* kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kOdtMimeType = "application/vnd.oasis.opendocument.text";

// Bounds on what one entry may inflate to: a zip bomb stops here.
constexpr zip_uint64_t kMaxMetaEntry = 1u << 20;
constexpr zip_uint64_t kMaxBodyEntry = 16u << 20;
// ODF's repeated blanks (<text:s text:c="n"/>) beyond this are one run.
constexpr int kMaxBlankRun = 64;

void QuietXml(void*, xmlErrorPtr) {}

// One XML document read node by node; malformed XML ends the walk.
class XmlWalk {
 public:
  XmlWalk(const std::string& xml, const Budget& budget) : budget_(budget) {
    if (xml.size() > static_cast<size_t>(INT32_MAX)) return;
    // No network, no external entities, libxml2's own limits on depth and
    // entity expansion.
    reader_ = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader_ != nullptr) xmlTextReaderSetStructuredErrorHandler(reader_, QuietXml, nullptr);
  }
  ~XmlWalk() {
    if (reader_ != nullptr) xmlFreeTextReader(reader_);
  }
  XmlWalk(const XmlWalk&) = delete;
  XmlWalk& operator=(const XmlWalk&) = delete;

  bool Next() { return reader_ != nullptr && !budget_.Expired() && xmlTextReaderRead(reader_) == 1; }
  int Type() const { return xmlTextReaderNodeType(reader_); }
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
  bool Is(const char* ns, const char* local) const {
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader_);
    const xmlChar* name = xmlTextReaderConstLocalName(reader_);
    return uri != nullptr && name != nullptr && std::strcmp(reinterpret_cast<const char*>(uri), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(name), local) == 0;
  }
  std::string Value() const {
    const xmlChar* v = xmlTextReaderConstValue(reader_);
    return v == nullptr ? std::string() : reinterpret_cast<const char*>(v);
  }
  std::string Attribute(const char* ns, const char* local) const {
    xmlChar* v = xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(local),
                                             reinterpret_cast<const xmlChar*>(ns));
    std::string out = v == nullptr ? std::string() : reinterpret_cast<const char*>(v);
    xmlFree(v);
    return out;
  }
  // The text of the element the walk stands on, its descendants' included.
  std::string ElementText() const {
    xmlChar* v = xmlTextReaderReadString(reader_);
    std::string out = v == nullptr ? std::string() : reinterpret_cast<const char*>(v);
    xmlFree(v);
    return out;
  }
  bool IsText() const {
    const int t = Type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
  }

 private:
  const Budget& budget_;
  xmlTextReaderPtr reader_ = nullptr;
};

struct WantedField {
  const char* ns;
  const char* local;
  std::string* into;
};

// Each field gets the text of the first element of its name that has any.
void ReadFirstTexts(const std::string& xml, const Budget& budget, const std::vector<WantedField>& wanted) {
  XmlWalk walk(xml, budget);
  while (walk.Next()) {
    if (walk.Type() != XML_READER_TYPE_ELEMENT || walk.Empty()) continue;
    for (const WantedField& field : wanted) {
      if (field.into->empty() && walk.Is(field.ns, field.local)) *field.into = walk.ElementText();
    }
  }
}

// The paragraphs of a body: text inside the text elements, a line end after
// every paragraph, tabs and line breaks as they are marked.
struct BodyNames {
  const char* ns;
  std::vector<const char*> paragraphs;  // a line end after each
  const char* textRun;                  // text counts only inside these (nullptr: anywhere in a paragraph)
  const char* tab;
  std::vector<const char*> breaks;
  const char* blanks;                   // ODF's <text:s/>, nullptr for Word
};

void ReadBody(const std::string& xml, const Budget& budget, const BodyNames& names, std::string* text) {
  XmlWalk walk(xml, budget);
  int inParagraph = 0, inRun = 0;
  auto isOne = [&](const std::vector<const char*>& list) {
    for (const char* n : list) {
      if (walk.Is(names.ns, n)) return true;
    }
    return false;
  };
  while (walk.Next()) {
    const int type = walk.Type();
    if (type == XML_READER_TYPE_ELEMENT) {
      const bool empty = walk.Empty();
      if (isOne(names.paragraphs)) {
        if (!empty) ++inParagraph;
        else if (!budget.Append(*text, "\n", 1)) return;
      } else if (names.textRun != nullptr && walk.Is(names.ns, names.textRun)) {
        if (!empty) ++inRun;
      } else if (walk.Is(names.ns, names.tab)) {
        if (!budget.Append(*text, "\t", 1)) return;
      } else if (isOne(names.breaks)) {
        if (!budget.Append(*text, "\n", 1)) return;
      } else if (names.blanks != nullptr && walk.Is(names.ns, names.blanks)) {
        const int count = std::atoi(walk.Attribute(names.ns, "c").c_str());
        if (!budget.Append(*text, std::string(static_cast<size_t>(std::clamp(count, 1, kMaxBlankRun)), ' '))) return;
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (isOne(names.paragraphs)) {
        if (inParagraph > 0) --inParagraph;
        if (!budget.Append(*text, "\n", 1)) return;
      } else if (names.textRun != nullptr && walk.Is(names.ns, names.textRun)) {
        if (inRun > 0) --inRun;
      }
    } else if (walk.IsText() && inParagraph > 0 && (names.textRun == nullptr || inRun > 0)) {
      if (!budget.Append(*text, walk.Value())) return;
    }
  }
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

Archive OpenArchive(const unsigned char* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) return nullptr;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) zip_source_free(source);
  return Archive(archive);
}

bool HasEntry(zip_t* archive, const char* name) { return zip_name_locate(archive, name, 0) >= 0; }

// The entry's bytes, read up to limit: false for a missing, encrypted or
// damaged entry, or one that inflates past the limit, whatever it claims.
bool ReadEntry(zip_t* archive, const char* name, zip_uint64_t limit, std::string* out) {
  const zip_int64_t index = zip_name_locate(archive, name, 0);
  if (index < 0) return false;
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return false;
  std::string bytes;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  zip_fclose(file);
  if (ok) *out = std::move(bytes);
  return ok;
}

}  // namespace

void ReadXmpFields(const std::string& xmp, const Budget& budget, RawDocument* out) {
  if (xmp.empty()) return;
  std::string description;
  ReadFirstTexts(xmp, budget,
                 {{kDublinCore, "title", &out->title},
                  {kDublinCore, "creator", &out->author},
                  {kDublinCore, "description", &description},
                  {kDublinCore, "subject", &out->subject}});
  // Writers put a PDF's Subject in dc:description; dc:subject holds keywords.
  if (!description.empty()) out->subject = description;
}

ZipKind ReadZipDocument(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                        RawDocument* out) {
  const Archive archive = OpenArchive(data, size);
  if (!archive) return ZipKind::None;

  ZipKind kind = ZipKind::None;
  std::string mimeType;
  if (HasEntry(archive.get(), "word/document.xml")) {
    kind = ZipKind::Docx;
  } else if (ReadEntry(archive.get(), "mimetype", kMaxMetaEntry, &mimeType) && mimeType == kOdtMimeType) {
    kind = ZipKind::Odt;
  }
  if (kind == ZipKind::None) return kind;

  RawDocument read;
  std::string meta;
  if (kind == ZipKind::Docx) {
    if (ReadEntry(archive.get(), "docProps/core.xml", kMaxMetaEntry, &meta)) {
      ReadFirstTexts(meta, budget,
                     {{kDublinCore, "title", &read.title},
                      {kDublinCore, "creator", &read.author},
                      {kDublinCore, "subject", &read.subject}});
    }
  } else if (ReadEntry(archive.get(), "meta.xml", kMaxMetaEntry, &meta)) {
    std::string creator;
    ReadFirstTexts(meta, budget,
                   {{kDublinCore, "title", &read.title},
                    {kOdfMeta, "initial-creator", &read.author},
                    {kDublinCore, "creator", &creator},
                    {kDublinCore, "subject", &read.subject}});
    if (read.author.empty()) read.author = creator;
  }

  if (wantText) {
    std::string body;
    if (kind == ZipKind::Docx) {
      if (!ReadEntry(archive.get(), "word/document.xml", kMaxBodyEntry, &body)) return ZipKind::None;
      ReadBody(body, budget, {kWordMain, {"p"}, "t", "tab", {"br", "cr"}, nullptr}, &read.text);
    } else {
      if (!ReadEntry(archive.get(), "content.xml", kMaxBodyEntry, &body)) return ZipKind::None;
      ReadBody(body, budget, {kOdfText, {"p", "h"}, nullptr, "tab", {"line-break"}, "s"}, &read.text);
    }
  }
  if (budget.Expired()) return ZipKind::None;
  *out = std::move(read);
  return kind;
}

}  // namespace kvr::documents::internal
