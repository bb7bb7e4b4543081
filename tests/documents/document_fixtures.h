// Small documents of today's formats built in memory for the tests, the fuzz
// seeds and the benchmarks: a PDF with its document information and
// compressed pages, .docx and .odt archives zipped from a few XML parts.
#pragma once
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kvr::fixtures {

// A PDF string: ASCII as a literal, anything else as UTF-16BE with its mark.
inline std::string PdfString(const std::string& utf8) {
  bool ascii = true;
  for (const unsigned char c : utf8) ascii = ascii && c < 0x80 && c != '(' && c != ')' && c != '\\';
  if (ascii) return "(" + utf8 + ")";
  std::string hex = "<FEFF";
  for (size_t i = 0; i < utf8.size();) {
    unsigned long cp = static_cast<unsigned char>(utf8[i]);
    int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (more > 0) cp &= 0x3Fu >> more;
    for (++i; more > 0 && i < utf8.size(); --more, ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    auto unit = [&](unsigned long u) {
      char b[8];
      std::snprintf(b, sizeof b, "%04lX", u);
      hex += b;
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return hex + ">";
}

inline std::string Deflate(const std::string& data) {
  uLongf room = compressBound(data.size());
  std::string out(room, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &room, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(room);
  return out;
}

// A PDF of these objects (object n is objects[n - 1]; 1 the catalog, 4 the
// document information), its cross-reference table and trailer, and an
// /Encrypt dictionary when one is given.
inline std::string AssemblePdf(const std::vector<std::string>& objects, const std::string& encrypt = "") {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t encryptNumber = 0;
  if (!encrypt.empty()) {
    offsets.push_back(pdf.size());
    encryptNumber = offsets.size();
    pdf += std::to_string(encryptNumber) + " 0 obj\n" + encrypt + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t at : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 4 0 R";
  if (encryptNumber != 0) {
    pdf += " /Encrypt " + std::to_string(encryptNumber) +
           " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  }
  pdf += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct PdfSpec {
  std::string title, author, subject;
  std::vector<std::vector<std::string>> pages;  // lines of ASCII text per page
  std::string xmp;                              // a metadata stream, when not empty
  std::string encrypt;                          // an /Encrypt dictionary, when not empty
  // The lines in UTF-8, any letters (below U+10000): shown through a
  // composite font whose two-byte codes are the code points, mapped back by
  // its ToUnicode map, as a PDF made from a Unicode text is.
  bool unicode = false;
};

// A line of text as a two-byte hex string of its code points.
inline std::string PdfCodes(const std::string& utf8) {
  // PdfString's UTF-16 form, which a leading no-break space forces on ASCII
  // too, without its mark and that space ("<FEFF00A0").
  return "<" + PdfString("\xC2\xA0" + utf8).substr(9);
}

// A PDF of the pages' lines in Helvetica, each page's content stream
// compressed, with Title, Author and Subject in its document information.
inline std::string MakePdf(const PdfSpec& spec) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pageCount = spec.pages.size();
  // 1 catalog, 2 pages, 3 font, 4 info, 5 metadata (maybe), then page/content pairs.
  const int firstPage = 6;
  std::string kids;
  for (size_t i = 0; i < pageCount; ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R" + std::string(spec.xmp.empty() ? "" : " /Metadata 5 0 R") + " >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  if (spec.unicode) {
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /NotoSans /Encoding /Identity-H "
                      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSans "
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>] "
                      "/ToUnicode " + std::to_string(firstPage + 2 * pageCount) + " 0 R >>");
  } else {
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  }
  std::string info = "<<";
  if (!spec.title.empty()) info += " /Title " + PdfString(spec.title);
  if (!spec.author.empty()) info += " /Author " + PdfString(spec.author);
  if (!spec.subject.empty()) info += " /Subject " + PdfString(spec.subject);
  objects.push_back(info + " >>");
  objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(spec.xmp.size()) + " >>\nstream\n" +
                    spec.xmp + "\nendstream");
  for (size_t i = 0; i < pageCount; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
    std::string content = "BT /F1 11 Tf 14 TL 72 740 Td\n";
    for (const std::string& line : spec.pages[i]) content += (spec.unicode ? PdfCodes(line) : "(" + line + ")") + " Tj T*\n";
    content += "ET\n";
    const std::string packed = Deflate(content);
    objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
                      "\nendstream");
  }
  if (spec.unicode) {
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 beginbfrange <0000> <FFFF> <0000> endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream");
  }
  return AssemblePdf(objects, spec.encrypt);
}

// A standard security handler whose user password is not empty: the
// document cannot be opened without it.
inline std::string LockedEncryption() {
  return "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 "
         "/O <6E2D1F3A9C5B7E8F0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F6071> "
         "/U <1F2E3D4C5B6A79880F1E2D3C4B5A69780F1E2D3C4B5A69780F1E2D3C4B5A6978> >>";
}

// A zip archive of the named entries, in their order, made with libzip.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvr-zip-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  close(fd);
  int error = 0;
  zip_t* archive = zip_open(name.c_str(), ZIP_TRUNCATE, &error);
  std::string bytes;
  if (archive != nullptr) {
    for (const auto& [entry, data] : entries) {
      zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
      zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE);
    }
    if (zip_close(archive) == 0) {
      if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
        std::fclose(f);
      }
    } else {
      zip_discard(archive);
    }
  }
  unlink(name.c_str());
  return bytes;
}

// The parts of a Word package: the main part (word/document.xml unless
// named otherwise), its core properties and the package's relationships and
// content types that name them; more parts as given.
struct DocxParts {
  std::string mainName = "word/document.xml";
  std::string coreXml;  // the whole of docProps/core.xml
  std::string bodyXml;  // inside w:body
  std::vector<std::pair<std::string, std::string>> more;  // further entries, as they are
  std::string mainRelationships;  // Relationship elements of the main part, when not empty
};

inline std::string CoreXml(const std::string& title, const std::string& creator, const std::string& subject) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" + title + "</dc:title><dc:subject>" + subject +
         "</dc:subject><dc:creator>" + creator + "</dc:creator></cp:coreProperties>";
}

inline std::string MakeDocxPackage(const DocxParts& parts) {
  const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Override PartName=\"/" + parts.mainName + "\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
       "vnd.openxmlformats-package.core-properties+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + relationships + "/officeDocument\" Target=\"" + parts.mainName + "\"/>"
       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
       "core-properties\" Target=\"docProps/core.xml\"/></Relationships>"},
      {"docProps/core.xml", parts.coreXml},
      {parts.mainName,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:r=\"" + relationships + "\" "
       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" + parts.bodyXml +
           "</w:body></w:document>"},
  };
  if (!parts.mainRelationships.empty()) {
    const size_t slash = parts.mainName.rfind('/');
    entries.emplace_back(parts.mainName.substr(0, slash + 1) + "_rels/" + parts.mainName.substr(slash + 1) + ".rels",
                         "<?xml version=\"1.0\"?><Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                             parts.mainRelationships + "</Relationships>");
  }
  entries.insert(entries.end(), parts.more.begin(), parts.more.end());
  return MakeZip(entries);
}

inline std::string MakeDocx(const std::string& title, const std::string& creator, const std::string& subject,
                            const std::string& bodyXml) {
  DocxParts parts;
  parts.coreXml = CoreXml(title, creator, subject);
  parts.bodyXml = bodyXml;
  return MakeDocxPackage(parts);
}

inline std::string MakeOdt(const std::string& metaXml, const std::string& bodyXml) {
  return MakeZip({
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"meta.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-meta "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:meta>" + metaXml + "</office:meta></office:document-meta>"},
      {"content.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" + bodyXml +
           "</office:text></office:body></office:document-content>"},
  });
}

}  // namespace kvr::fixtures
