// Word 2007+ (.docx) and OpenDocument text (.odt): zip archives of XML parts,
// opened with libzip and read with libxml2's streaming reader. Also the XMP
// packet of a PDF, which is XML too.
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "documents/readers.h"

namespace kvr::documents::internal {

namespace {

constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr const char* kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kOdfTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kWordMainStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelationshipIds[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                            "http://purl.oclc.org/ooxml/officeDocument/relationships"};
constexpr const char* kCorePropertiesType = "application/vnd.openxmlformats-package.core-properties+xml";
// The content types of a Word document's main part: document, template,
// with and without macros.
constexpr const char* kWordMainTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"};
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
    // A UTF-8 byte-order mark, and white space before the declaration, as
    // some writers put them: not for libxml2 to refuse the part over.
    size_t start = xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t first = xml.find_first_not_of(" \t\r\n", start);
    if (first != std::string::npos && xml[first] == '<') start = first;
    // No network, no external entities, libxml2's own limits on depth and
    // entity expansion.
    reader_ = xmlReaderForMemory(xml.data() + start, static_cast<int>(xml.size() - start), nullptr, nullptr,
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
  int Depth() const { return xmlTextReaderDepth(reader_); }
  // ns nullptr: in any namespace, or none.
  bool Is(const char* ns, const char* local) const {
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader_);
    const xmlChar* name = xmlTextReaderConstLocalName(reader_);
    return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), local) == 0 &&
           (ns == nullptr || (uri != nullptr && std::strcmp(reinterpret_cast<const char*>(uri), ns) == 0));
  }
  std::string Attribute(const char* local) const {
    xmlChar* v = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(local));
    std::string out = v == nullptr ? std::string() : reinterpret_cast<const char*>(v);
    xmlFree(v);
    return out;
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
// every paragraph, tabs and line breaks as they are marked, a table's cells
// separated by tabs and its rows by line ends. A paragraph inside another (a
// text box's, a note's) starts a line of its own. Of an mc:AlternateContent
// only the first choice is read: its fallback repeats the same text.
struct BodyNames {
  const char* ns;
  std::vector<const char*> paragraphs;  // a line end after each
  const char* textRun;                  // text counts only inside these (nullptr: anywhere in a paragraph)
  const char* tab;
  std::vector<const char*> breaks;
  const char* blanks;                   // ODF's <text:s/>, nullptr for Word
  const char* tableNs;
  const char* cell;
  const char* row;
  std::vector<const char*> skipped;     // elements whose text is none (Word's tab stops, w:tabs)
  // Parts of the text kept apart, by the key route gives the element that
  // starts one ("" for none): a notes part's notes, a page style's header.
  std::string (*route)(const XmlWalk& walk);
};

// What a Word part refers to, each once, in the order of its first reference.
struct References {
  std::vector<std::string> footnotes, endnotes, headers, footers;
};

void AddOnce(std::vector<std::string>& list, const std::string& id) {
  if (!id.empty() && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

std::string RelationshipId(const XmlWalk& walk) {
  for (const char* ns : kRelationshipIds) {
    std::string id = walk.Attribute(ns, "id");
    if (!id.empty()) return id;
  }
  return std::string();
}

void ReadBody(const std::string& xml, const Budget& budget, const BodyNames& names, std::string* text,
              References* references = nullptr, std::map<std::string, std::string>* routed = nullptr) {
  XmlWalk walk(xml, budget);
  int inParagraph = 0, inRun = 0;
  int skipTo = -1;                  // the depth whose end ends a skipped element
  std::vector<bool> alternatives;   // per mc:AlternateContent open: a choice has been read
  std::vector<int> cells;           // per table cell open: the paragraph depth it began at
  bool cellBlank = false;           // a paragraph of this cell has ended: a blank before more text
  std::string* out = text;
  int routeDepth = -1;
  auto isOne = [&](const std::vector<const char*>& list, const char* ns) {
    for (const char* n : list) {
      if (walk.Is(ns, n)) return true;
    }
    return false;
  };
  auto append = [&](const char* data, size_t n) { return budget.Append(*out, data, n); };
  auto lineEnd = [&] { return !out->empty() && out->back() != '\n' ? append("\n", 1) : true; };
  auto endParagraph = [&] {
    if (!cells.empty() && inParagraph == cells.back()) {
      cellBlank = true;  // a cell's paragraphs run on in its place in the row
      return true;
    }
    return append("\n", 1);
  };
  while (walk.Next()) {
    const int type = walk.Type();
    if (skipTo >= 0) {
      if (type == XML_READER_TYPE_END_ELEMENT && walk.Depth() == skipTo) skipTo = -1;
      continue;
    }
    if (type == XML_READER_TYPE_ELEMENT) {
      const bool empty = walk.Empty();
      if (walk.Is(kCompatibility, "AlternateContent")) {
        if (!empty) alternatives.push_back(false);
      } else if (walk.Is(kCompatibility, "Choice") || walk.Is(kCompatibility, "Fallback")) {
        const bool read = walk.Is(kCompatibility, "Choice") && !alternatives.empty() && !alternatives.back();
        if (read) alternatives.back() = true;
        else if (!empty) skipTo = walk.Depth();
      } else if (isOne(names.skipped, names.ns)) {
        if (!empty) skipTo = walk.Depth();
      } else if (isOne(names.paragraphs, names.ns)) {
        if (inParagraph > 0 && !lineEnd()) return;
        if (!empty) ++inParagraph;
        else if (!endParagraph()) return;
      } else if (names.textRun != nullptr && walk.Is(names.ns, names.textRun)) {
        if (!empty) ++inRun;
      } else if (walk.Is(names.ns, names.tab)) {
        if (!append("\t", 1)) return;
      } else if (isOne(names.breaks, names.ns)) {
        if (!append("\n", 1)) return;
      } else if (names.blanks != nullptr && walk.Is(names.ns, names.blanks)) {
        const int count = std::atoi(walk.Attribute(names.ns, "c").c_str());
        const std::string blanks(static_cast<size_t>(std::clamp(count, 1, kMaxBlankRun)), ' ');
        if (!append(blanks.data(), blanks.size())) return;
      } else if (walk.Is(names.tableNs, names.cell)) {
        if (!empty) {
          cells.push_back(inParagraph);
          cellBlank = false;
        } else if (!append("\t", 1)) {
          return;
        }
      } else if (references != nullptr) {
        if (walk.Is(names.ns, "footnoteReference")) AddOnce(references->footnotes, walk.Attribute(names.ns, "id"));
        if (walk.Is(names.ns, "endnoteReference")) AddOnce(references->endnotes, walk.Attribute(names.ns, "id"));
        if (walk.Is(names.ns, "headerReference")) AddOnce(references->headers, RelationshipId(walk));
        if (walk.Is(names.ns, "footerReference")) AddOnce(references->footers, RelationshipId(walk));
      }
      if (routed != nullptr && names.route != nullptr && routeDepth < 0 && !empty) {
        const std::string key = names.route(walk);
        if (!key.empty()) {
          out = &(*routed)[key];
          routeDepth = walk.Depth();
        }
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (walk.Is(kCompatibility, "AlternateContent")) {
        if (!alternatives.empty()) alternatives.pop_back();
      } else if (isOne(names.paragraphs, names.ns)) {
        if (inParagraph > 0) --inParagraph;
        if (!endParagraph()) return;
      } else if (names.textRun != nullptr && walk.Is(names.ns, names.textRun)) {
        if (inRun > 0) --inRun;
      } else if (walk.Is(names.tableNs, names.cell)) {
        if (!cells.empty()) cells.pop_back();
        cellBlank = false;
        if (!append("\t", 1)) return;
      } else if (walk.Is(names.tableNs, names.row)) {
        if (!out->empty() && out->back() == '\t') out->pop_back();  // the row's last cell
        if (!append("\n", 1)) return;
      }
      if (routeDepth >= 0 && walk.Depth() == routeDepth) {
        out = text;
        routeDepth = -1;
      }
    } else if (walk.IsText() && inParagraph > 0 && (names.textRun == nullptr || inRun > 0)) {
      if (cellBlank && !append(" ", 1)) return;
      cellBlank = false;
      const std::string value = walk.Value();
      if (!append(value.data(), value.size())) return;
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

// The entry's bytes, read up to limit: false for a missing, encrypted or
// damaged entry, or one that inflates past the limit, whatever it claims.
bool ReadEntry(zip_t* archive, const std::string& name, zip_uint64_t limit, std::string* out) {
  // A package's part names are compared without case.
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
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

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A relationship's target as a part name in the archive: relative to the
// folder of the part that names it, or from the package's root.
std::string PartName(const std::string& folder, const std::string& target) {
  std::vector<std::string> segments;
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string segment = path.substr(at, slash - at);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = slash + 1;
  }
  std::string name;
  for (const std::string& segment : segments) name += (name.empty() ? "" : "/") + segment;
  return name;
}

struct Relationship {
  std::string id, type, part;
};

// The relationships of a part (its folder's _rels/NAME.rels), internal ones only.
std::vector<Relationship> ReadRelationships(zip_t* archive, const std::string& part, const Budget& budget) {
  const size_t slash = part.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  std::vector<Relationship> relationships;
  std::string xml;
  if (!ReadEntry(archive, folder + "_rels/" + file + ".rels", kMaxMetaEntry, &xml)) return relationships;
  XmlWalk walk(xml, budget);
  while (walk.Next()) {
    if (walk.Type() != XML_READER_TYPE_ELEMENT || !walk.Is(kPackageRelationships, "Relationship")) continue;
    if (Lower(walk.Attribute("TargetMode")) == "external") continue;
    relationships.push_back({walk.Attribute("Id"), walk.Attribute("Type"), PartName(folder, walk.Attribute("Target"))});
  }
  return relationships;
}

// [Content_Types].xml: each part's content type, by its name or its extension.
struct ContentTypes {
  std::vector<std::pair<std::string, std::string>> overrides;  // lower-case part name, type; in file order
  std::map<std::string, std::string> defaults;                 // lower-case extension, type

  std::string Of(const std::string& part) const {
    const std::string name = Lower(part);
    for (const auto& [overridden, type] : overrides) {
      if (overridden == name) return type;
    }
    const size_t dot = name.rfind('.');
    const auto found = dot == std::string::npos ? defaults.end() : defaults.find(name.substr(dot + 1));
    return found == defaults.end() ? std::string() : found->second;
  }
};

ContentTypes ReadContentTypes(zip_t* archive, const Budget& budget) {
  ContentTypes types;
  std::string xml;
  if (!ReadEntry(archive, "[Content_Types].xml", kMaxMetaEntry, &xml)) return types;
  XmlWalk walk(xml, budget);
  while (walk.Next()) {
    if (walk.Type() != XML_READER_TYPE_ELEMENT) continue;
    const std::string type = Lower(walk.Attribute("ContentType"));
    if (walk.Is(kContentTypes, "Override")) {
      types.overrides.emplace_back(PartName(std::string(), Lower(walk.Attribute("PartName"))), type);
    } else if (walk.Is(kContentTypes, "Default")) {
      types.defaults.emplace(Lower(walk.Attribute("Extension")), type);
    }
  }
  return types;
}

bool IsWordMainType(const std::string& type) {
  for (const char* main : kWordMainTypes) {
    if (type == Lower(main)) return true;
  }
  return false;
}

// The part a relationship of this type names, else the first part of this
// content type.
std::string FindPart(const std::vector<Relationship>& relationships, const char* typeEnd, const ContentTypes& types,
                     bool (*isType)(const std::string&)) {
  for (const Relationship& r : relationships) {
    if (EndsWith(r.type, typeEnd) && isType(types.Of(r.part))) return r.part;
  }
  for (const auto& [part, type] : types.overrides) {
    if (isType(type)) return part;
  }
  return std::string();
}

bool IsCoreType(const std::string& type) { return type == kCorePropertiesType; }

// The key of a Word notes part's note: its id.
std::string NoteKey(const XmlWalk& walk) {
  if (!walk.Is(nullptr, "footnote") && !walk.Is(nullptr, "endnote")) return std::string();
  std::string id = walk.Attribute(kWordMain, "id");
  if (id.empty()) id = walk.Attribute(kWordMainStrict, "id");
  return id;
}

// The key of an ODF page style's header or footer.
std::string PageStyleKey(const XmlWalk& walk) {
  for (const char* name : {"header", "header-left", "header-first"}) {
    if (walk.Is(nullptr, name)) return "header";
  }
  for (const char* name : {"footer", "footer-left", "footer-first"}) {
    if (walk.Is(nullptr, name)) return "footer";
  }
  return std::string();
}

BodyNames WordNames(const char* ns) {
  return {ns, {"p"}, "t", "tab", {"br", "cr"}, nullptr, ns, "tc", "tr", {"tabs", "rPr"}, NoteKey};
}

// A .docx: the main part the package's relationships name, with its
// headers, footnotes, endnotes and footers, each read once: the headers
// before the body, the notes and footers after it, as a page shows them.
bool ReadWordDocument(zip_t* archive, const std::string& main, const Budget& budget, std::string* text) {
  std::string body;
  if (!ReadEntry(archive, main, kMaxBodyEntry, &body)) return false;
  const BodyNames names = WordNames(body.find(kWordMainStrict) != std::string::npos ? kWordMainStrict : kWordMain);
  References references;
  std::string bodyText;
  ReadBody(body, budget, names, &bodyText, &references);
  body.clear();

  const std::vector<Relationship> relationships = ReadRelationships(archive, main, budget);
  auto partOf = [&](const std::string& id) {
    for (const Relationship& r : relationships) {
      if (r.id == id) return r.part;
    }
    return std::string();
  };
  std::vector<std::string> partsRead;  // two relationships may name one part
  auto readParts = [&](const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      std::string xml;
      const std::string part = partOf(id);
      if (part.empty() || std::find(partsRead.begin(), partsRead.end(), Lower(part)) != partsRead.end()) continue;
      partsRead.push_back(Lower(part));
      if (ReadEntry(archive, part, kMaxBodyEntry, &xml)) ReadBody(xml, budget, names, text);
    }
  };
  auto readNotes = [&](const char* typeEnd, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::string xml;
    for (const Relationship& r : relationships) {
      if (!EndsWith(r.type, typeEnd) || !ReadEntry(archive, r.part, kMaxBodyEntry, &xml)) continue;
      std::string unrouted;
      std::map<std::string, std::string> notes;
      ReadBody(xml, budget, names, &unrouted, nullptr, &notes);
      for (const std::string& id : ids) budget.Append(*text, notes[id]);
      return;
    }
  };
  readParts(references.headers);
  budget.Append(*text, bodyText);
  readNotes("/footnotes", references.footnotes);
  readNotes("/endnotes", references.endnotes);
  readParts(references.footers);
  return true;
}

}  // namespace

ZipKind ReadZipDocument(const unsigned char* data, size_t size, bool wantText, const Budget& budget,
                        RawDocument* out) {
  const Archive archive = OpenArchive(data, size);
  if (!archive) return ZipKind::None;

  // A Word package's parts are found through its relationships and content
  // types, whatever they are named.
  const std::vector<Relationship> package = ReadRelationships(archive.get(), "", budget);
  const ContentTypes types = ReadContentTypes(archive.get(), budget);
  const std::string main = FindPart(package, "/officeDocument", types, IsWordMainType);

  ZipKind kind = ZipKind::None;
  std::string mimeType;
  if (!main.empty()) {
    kind = ZipKind::Docx;
  } else if (ReadEntry(archive.get(), "mimetype", kMaxMetaEntry, &mimeType) && mimeType == kOdtMimeType) {
    kind = ZipKind::Odt;
  }
  if (kind == ZipKind::None) return kind;

  RawDocument read;
  std::string meta;
  if (kind == ZipKind::Docx) {
    const std::string core = FindPart(package, "/metadata/core-properties", types, IsCoreType);
    if (!core.empty() && ReadEntry(archive.get(), core, kMaxMetaEntry, &meta)) {
      ReadFirstTexts(meta, budget, {{nullptr, "title", &read.title}, {nullptr, "creator", &read.author},
                                    {nullptr, "subject", &read.subject}});
    }
  } else if (ReadEntry(archive.get(), "meta.xml", kMaxMetaEntry, &meta)) {
    std::string creator;
    ReadFirstTexts(meta, budget,
                   {{nullptr, "title", &read.title},
                    {nullptr, "initial-creator", &read.author},
                    {nullptr, "creator", &creator},
                    {nullptr, "subject", &read.subject}});
    if (read.author.empty()) read.author = creator;
  }

  if (wantText) {
    if (kind == ZipKind::Docx) {
      if (!ReadWordDocument(archive.get(), main, budget, &read.text)) return ZipKind::None;
    } else {
      std::string body, styles;
      if (!ReadEntry(archive.get(), "content.xml", kMaxBodyEntry, &body)) return ZipKind::None;
      const BodyNames names{kOdfText, {"p", "h"}, nullptr, "tab", {"line-break"}, "s", kOdfTable,
                            "table-cell", "table-row", {}, PageStyleKey};
      // The page styles' headers before the body and footers after it, as in a .docx.
      std::map<std::string, std::string> pageParts;
      if (ReadEntry(archive.get(), "styles.xml", kMaxBodyEntry, &styles)) {
        std::string unrouted;
        ReadBody(styles, budget, names, &unrouted, nullptr, &pageParts);
      }
      budget.Append(read.text, pageParts["header"]);
      ReadBody(body, budget, names, &read.text);
      budget.Append(read.text, pageParts["footer"]);
    }
  }
  if (budget.Expired()) return ZipKind::None;
  *out = std::move(read);
  return kind;
}

}  // namespace kvr::documents::internal
