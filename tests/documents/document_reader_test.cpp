// The readers of today's formats over small documents built here: fields and
// text of each, the encodings a mail uses, and the files they must refuse.
#include "documents/document_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/readers.h"
#include "tests/documents/document_fixtures.h"
#include "tests/documents/hostile_documents.h"
#include "running_job.h"

namespace {

using kvr::documents::Document;
using kvr::documents::DocumentKind;
using kvr::fixtures::MakeDocx;
using kvr::fixtures::MakeOdt;
using kvr::fixtures::MakePdf;
using kvr::fixtures::PdfSpec;

bool Read(const std::string& bytes, Document* out, bool wantText = true) {
  return kvr::documents::ReadDocument(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), wantText, out);
}

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

PdfSpec Report() {
  PdfSpec spec;
  spec.title = "Gr\xC3\xBC\xC3\x9F" "e aus Harrow";  // Grüße, in UTF-16 in the file
  spec.author = "Dana Whitcombe";
  spec.subject = "Survey work, July to September";
  spec.pages = {{"Quarterly report", "The east fence was surveyed."},
                {"Stones 14 to 22 are sound;", "stone 17 leans a little."}};
  return spec;
}

TEST(DocumentReader, APdfGivesItsInformationAndItsPagesLineByLine) {
  Document d;
  ASSERT_TRUE(Read(MakePdf(Report()), &d));
  EXPECT_EQ(d.kind, DocumentKind::Pdf);
  EXPECT_EQ(d.to, "Gr\xFC\xDF" "e aus Harrow");  // Windows-1252
  EXPECT_EQ(d.from, "Dana Whitcombe");
  EXPECT_EQ(d.subject, "Survey work, July to September");
  EXPECT_FALSE(d.dated);
  EXPECT_EQ(d.text,
            "Quarterly report\nThe east fence was surveyed.\n"
            "Stones 14 to 22 are sound;\nstone 17 leans a little.\n");
}

TEST(DocumentReader, APdfWithOnlyXmpGivesTheXmpFields) {
  PdfSpec spec;
  spec.pages = {{"x"}};
  spec.xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Site plan</rdf:li></rdf:Alt></dc:title>"
      "<dc:creator><rdf:Seq><rdf:li>Jonas Everly</rdf:li></rdf:Seq></dc:creator>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">North boundary</rdf:li></rdf:Alt></dc:description>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  Document d;
  ASSERT_TRUE(Read(MakePdf(spec), &d, false));
  EXPECT_EQ(d.to, "Site plan");
  EXPECT_EQ(d.from, "Jonas Everly");
  EXPECT_EQ(d.subject, "North boundary");
}

TEST(DocumentReader, ACharacterWindows1252LacksBecomesAQuestionMark) {
  PdfSpec spec = Report();
  spec.title = "\xCE\xA9 and \xE2\x82\xAC";  // Omega has no Windows-1252 form; the euro sign has
  spec.author = "  Ann\t\n Archer  ";
  Document d;
  ASSERT_TRUE(Read(MakePdf(spec), &d, false));
  EXPECT_EQ(d.to, "? and \x80");
  EXPECT_EQ(d.from, "Ann Archer");
}

TEST(DocumentReader, APdfsInformationStringsAreReadInEachOfTheirEncodings) {
  // The strings' bytes as they stand in the file, written over placeholders
  // of the same length so that the cross-reference table stays right.
  const struct {
    const char* what;
    std::string bytes;
    const char* field;
  } cases[] = {
      {"PDFDocEncoding's en dash (85h)", "1993\x85" "2027", "1993\x96" "2027"},
      {"PDFDocEncoding's euro sign (A0h) and bullet (80h)", "\xA0 5 \x80", "\x80 5 \x95"},
      {"UTF-8 with its byte-order mark", "\xEF\xBB\xBFJ\xC3\xB6rg", "J\xF6rg"},
      {"UTF-16BE with its byte-order mark", std::string("\xFE\xFF\x00J\x00\xF6\x00r\x00g", 10), "J\xF6rg"},
  };
  for (const auto& c : cases) {
    PdfSpec spec = Report();
    const std::string placeholder(c.bytes.size(), 'Q');
    spec.author = placeholder;
    std::string pdf = MakePdf(spec);
    const size_t at = pdf.find("/Author (" + placeholder + ")");
    ASSERT_NE(at, std::string::npos) << c.what;
    pdf.replace(at + 9, c.bytes.size(), c.bytes);
    Document d;
    ASSERT_TRUE(Read(pdf, &d, false)) << c.what;
    EXPECT_EQ(d.from, c.field) << c.what;
  }
}

TEST(DocumentReader, DamagedEncryptedAndForeignFilesAreNotRead) {
  PdfSpec locked = Report();
  locked.encrypt = kvr::fixtures::LockedEncryption();
  const std::string pdf = MakePdf(Report());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"encrypted PDF", MakePdf(locked)},
      {"PDF header and garbage", "%PDF-1.4\n\x01\x02 this is no PDF at all\n"},
      {"PDF cut in its first object", pdf.substr(0, 40)},
      {"zip of neither kind", kvr::fixtures::MakeZip({{"readme.txt", "hello"}})},
      {"zip header and garbage", std::string("PK\x03\x04", 4) + std::string(200, 'x')},
      {"ODF spreadsheet", kvr::fixtures::MakeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                  {"content.xml", "<a/>"}})},
      {"mail of plain header lines", "To: Marta Quill\r\nFrom: Jonas Everly\r\nSubject: Fence\r\n\r\nHi\r\n"},
      {"plain text", "Just some notes.\n"},
      {"Word 2.0 signature", std::string("\xDB\xA5", 2) + std::string(400, '\0')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    Document d;
    d.to = "untouched";
    EXPECT_FALSE(Read(c.bytes, &d)) << c.what;
    EXPECT_EQ(d.to, "untouched") << c.what;
  }
}

TEST(DocumentReader, MailHeadersAreDecodedAndItsTextPartsRead) {
  const struct {
    const char* what;
    std::string mail;
    const char* to;
    const char* from;
    const char* subject;
    std::vector<std::string> inText;
    std::vector<std::string> notInText;
  } cases[] = {
      {"Q and B encoded words, folded subject, Latin-1 quoted-printable body",
       "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@harrow.example>\r\n"
       "To: =?UTF-8?B?TWFydGEgUXXDr2xs?= <marta@harrow.example>\r\n"
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus\r\n der Harrow Lane\r\n"
       "Date: Mon, 14 Dec 2026 09:12:00 +0000\r\n"
       "MIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=ISO-8859-1\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
       "Die Steine am Zaun sind gepr=FCft.\r\n",
       "Marta Qu\xEFll <marta@harrow.example>", "J\xF6rg M\xFCller <joerg@harrow.example>",
       "Gr\xFC\xDF" "e aus der Harrow Lane", {"Die Steine am Zaun sind gepr\xC3\xBC" "ft.", "Subject: Gr\xC3\xBC\xC3\x9F" "e aus"}, {}},
      {"multipart/alternative: the plain part, UTF-8 in base64",
       "From: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nSubject: Plans\nMIME-Version: 1.0\n"
       "Content-Type: multipart/alternative; boundary=\"b1\"\n\n"
       "--b1\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n"
       "RGllIFN0cmHDn2UgaXN0IGZlcnRpZy4K\n"
       "--b1\nContent-Type: text/html; charset=UTF-8\n\n<p>HTML ONLY</p>\n--b1--\n",
       "Bob <bob@example.org>", "Ann <ann@example.org>", "Plans", {"Die Stra\xC3\x9F" "e ist fertig."}, {"HTML ONLY"}},
      {"an mbox's first message, HTML only",
       "From ann@example.org Mon Dec 14 09:12:00 2026\nFrom: Ann <ann@example.org>\nTo: bob@example.org\n"
       "Subject: Note\nContent-Type: text/html\n\n<div>Fence&nbsp;done</div><br>Next\n",
       "bob@example.org", "Ann <ann@example.org>", "Note", {"Fence done\n", "Next\n"}, {"<div>", "&nbsp;"}},
  };
  for (const auto& c : cases) {
    Document d;
    ASSERT_TRUE(Read(c.mail, &d)) << c.what;
    EXPECT_EQ(d.kind, DocumentKind::Mail) << c.what;
    EXPECT_EQ(d.to, c.to) << c.what;
    EXPECT_EQ(d.from, c.from) << c.what;
    EXPECT_EQ(d.subject, c.subject) << c.what;
    for (const std::string& piece : c.inText) EXPECT_TRUE(Contains(d.text, piece)) << c.what << ": " << d.text;
    for (const std::string& piece : c.notInText) EXPECT_FALSE(Contains(d.text, piece)) << c.what << ": " << d.text;
  }
}

TEST(DocumentReader, OnlyAMimeMailGoesToTheMailReader) {
  const struct {
    const char* what;
    std::string mail;
    bool mime;
  } cases[] = {
      {"folded To", "To: Marta Quill,\r\n Jonas Everly\r\nFrom: Ann\r\nSubject: Fence\r\n\r\nHi\r\n", false},
      {"upper-case TO: and a leading blank", "TO: Upper\r\n to: lead;\r\nFrom: Ann\r\n\r\nHi\r\n", false},
      {"=? that starts no encoded word", "From: Ann\r\nSubject: is 1+1 =? 2\r\n\r\nHi\r\n", false},
      {"an encoded word only in another field", "From: Ann\r\nX-Note: =?UTF-8?Q?x?=\r\n\r\nHi\r\n", false},
      {"MIME-Version", "From: Ann\r\nSubject: Fence\r\nMIME-Version: 1.0\r\n\r\nHi\r\n", true},
      {"Content-Type alone", "From: Ann\r\ncontent-type: text/plain\r\n\r\nHi\r\n", true},
      {"Content-Transfer-Encoding alone", "Subject: x\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHi\r\n", true},
      {"an encoded word in From", "From: =?UTF-8?Q?Ann?= <a@b.example>\r\n\r\nHi\r\n", true},
      {"an encoded word on Subject's second line", "Subject: Notes\r\n =?UTF-8?B?R3LDvMOfZQ==?=\r\n\r\nHi\r\n", true},
  };
  for (const auto& c : cases) {
    Document d;
    EXPECT_EQ(Read(c.mail, &d), c.mime) << c.what;
  }
}

TEST(DocumentReader, AMimeMailsFieldsAreItsFirstHeadersAsWrittenAndDecoded) {
  const struct {
    const char* what;
    std::string headers;
    const char* to;
    const char* from;
    const char* subject;
  } cases[] = {
      {"an address kept as written", "From: barry@python.org (Barry A. Warsaw)\r\nTo: \"Quill, Marta\" <m@q.example>\r\n",
       "\"Quill, Marta\" <m@q.example>", "barry@python.org (Barry A. Warsaw)", ""},
      {"a Subject folded over two encoded words",
       "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_vom?=\r\n =?ISO-8859-1?Q?_Harrow_Lane?=\r\n", "", "",
       "Gr\xFC\xDF" "e vom Harrow Lane"},
      {"B-words split inside a character",
       "From: =?UTF-8?B?QW3D?= =?UTF-8?B?qWxpZSBEdWJvaXM=?= <amelie@example.org>\r\n", "",
       "Am\xE9lie Dubois <amelie@example.org>", ""},
      {"the first field of each name, names without case",
       "subject: the first\r\nTO: Upper\r\nto: lower\r\nSubject: the second\r\n", "Upper", "", "the first"},
      {"a folded To", "To: Marta Quill,\r\n\tJonas Everly\r\n", "Marta Quill, Jonas Everly", "", ""},
  };
  for (const auto& c : cases) {
    Document d;
    ASSERT_TRUE(Read(c.headers + "MIME-Version: 1.0\r\n\r\nHi\r\n", &d)) << c.what;
    EXPECT_EQ(d.to, c.to) << c.what;
    EXPECT_EQ(d.from, c.from) << c.what;
    EXPECT_EQ(d.subject, c.subject) << c.what;
  }
}

TEST(DocumentReader, AMimeMailsTextHasEveryHeaderLineItsTextAndItsAttachments) {
  std::string packed;  // 12 KB of 89h bytes in base64, a line of 76 at a time
  for (int i = 0; i < 4096; ++i) packed += i % 19 == 18 ? "iYmJ\r\n" : "iYmJ";
  const std::string mail = std::string("\r\n \r\n") +  // blank lines before the headers
                           "Received: from relay.example\r\n  by mx.example; Mon, 14 Dec 2026\r\n"
                           "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCc: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\r\n"
                           "Subject: Plans\r\nMessage-ID: <x1@example.org>\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                           "--b1\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           "VGhlIGZlbmNlIHBvc3RzIGFyZSByZXBsYWNlZC4K\r\n"
                           "--b1\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"mailgun.png\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + packed + "\r\n--b1--\r\n";
  Document d;
  ASSERT_TRUE(Read(mail, &d));
  EXPECT_EQ(d.text,
            "Received: from relay.example  by mx.example; Mon, 14 Dec 2026\n"
            "From: Ann <ann@example.org>\nTo: bob@example.org\nCc: J\xC3\xB6rg <j@example.org>\n"
            "Subject: Plans\nMessage-ID: <x1@example.org>\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
            "The fence posts are replaced.\n"
            "[Attachment: mailgun.png, image/png, 12 KB]\n");
}

TEST(DocumentReader, AnHtmlOnlyMailGivesTheTextOfItsMarkup) {
  const std::string mail =
      "From: Ann <ann@example.org>\nSubject: Note\nMIME-Version: 1.0\n"
      "Content-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n"
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
      "<title>T</title><style>p {color: red}</style></head><body>\n"
      "<div>Fence&nbsp;done, caf=C3=A9 <b>closed</b></div><script>var hidden = 1;</script>\n"
      "<p>Next\n   week &lt;maybe&gt;</p><table><tr><td>a</td><td>b</td></tr></table>\n"
      "<p>no closing tag <i>at all\n";
  Document d;
  ASSERT_TRUE(Read(mail, &d));
  EXPECT_TRUE(Contains(d.text, "\n\nFence done, caf\xC3\xA9 closed\nNext week <maybe>\na\tb\nno closing tag at all\n")) << d.text;
  for (const char* absent : {"hidden", "color", "<div>", "&nbsp;"}) EXPECT_FALSE(Contains(d.text, absent)) << absent;
}

TEST(DocumentReader, AMailGivesTheDateOfItsDateHeader) {
  Document d;
  // Midday, so that the local date is the same in every time zone.
  ASSERT_TRUE(Read("From: a@b.example\nSubject: x\nDate: Tue, 22 Dec 2026 12:00:00 +0000\nMIME-Version: 1.0\n\nhi\n", &d));
  ASSERT_TRUE(d.dated);
  EXPECT_EQ(d.year, 126);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 22);
}

TEST(DocumentReader, ADocxGivesItsCorePropertiesAndParagraphs) {
  const std::string docx = MakeDocx(
      "Fence report", "Marta Quill", "East fence &amp; stones",
      "<w:p><w:r><w:t>First paragraph,</w:t></w:r><w:r><w:t xml:space=\"preserve\"> two runs.</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Cell</w:t><w:tab/><w:t>after a tab</w:t><w:br/><w:t>after a break</w:t></w:r></w:p>"
      "<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>M\xC3\xBCller</w:t></w:r></w:p>");
  Document d;
  ASSERT_TRUE(Read(docx, &d));
  EXPECT_EQ(d.kind, DocumentKind::Docx);
  EXPECT_EQ(d.to, "Fence report");
  EXPECT_EQ(d.from, "Marta Quill");
  EXPECT_EQ(d.subject, "East fence & stones");
  EXPECT_EQ(d.text, "First paragraph, two runs.\nCell\tafter a tab\nafter a break\nM\xC3\xBCller\n");
}

TEST(DocumentReader, ADocxIsReadThroughItsRelationshipsWithEachPieceOfTextOnce) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  auto paragraph = [](const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; };
  kvr::fixtures::DocxParts parts;
  parts.mainName = "word/document2.xml";
  // A byte-order mark, a line end before the declaration, and the fields in a
  // default namespace.
  parts.coreXml =
      "\xEF\xBB\xBF\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<coreProperties "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">"
      "<title xmlns=\"http://purl.org/dc/elements/1.1/\">Fence report</title><creator>Dana Whitcombe</creator>"
      "<ns0:subject xmlns:ns0=\"http://purl.org/dc/elements/1.1/\">Stones</ns0:subject></coreProperties>";
  const std::string box = "<w:txbxContent>" + paragraph("In the box") + "</w:txbxContent>";
  parts.bodyXml =
      paragraph("Before.") +
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">" + box +
      "</wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox xmlns:v=\"urn:schemas-microsoft-com:vml\">" +
      box + "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>After the box.</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc>" + paragraph("a1") + "</w:tc><w:tc>" + paragraph("b1") + paragraph("more") +
      "</w:tc></w:tr><w:tr><w:tc>" + paragraph("a2") + "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>"
      "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>Tabbed</w:t><w:tab/>"
      "<w:t>x</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Noted</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r>"
      "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId7\"/><w:headerReference w:type=\"first\" "
      "r:id=\"rId10\"/><w:footerReference w:type=\"default\" r:id=\"rId8\"/></w:sectPr>";
  parts.mainRelationships = "<Relationship Id=\"rId7\" Type=\"" + rel + "header\" Target=\"header1.xml\"/>"
                            "<Relationship Id=\"rId10\" Type=\"" + rel + "header\" Target=\"../word/header1.xml\"/>"
                            "<Relationship Id=\"rId8\" Type=\"" + rel + "footer\" Target=\"./footer1.xml\"/>"
                            "<Relationship Id=\"rId9\" Type=\"" + rel + "footnotes\" Target=\"/word/footnotes.xml\"/>";
  parts.more = {
      {"word/header1.xml", "<w:hdr " + w + ">" + paragraph("Page header") + "</w:hdr>"},
      {"word/footer1.xml", "<w:ftr " + w + ">" + paragraph("Page footer") + "</w:ftr>"},
      {"word/footnotes.xml", "<w:footnotes " + w + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
                             "<w:separator/></w:r></w:p></w:footnote><w:footnote w:id=\"1\">" + paragraph("First note") +
                             "</w:footnote><w:footnote w:id=\"2\">" + paragraph("Second note") +
                             "</w:footnote></w:footnotes>"},
  };
  Document d;
  ASSERT_TRUE(Read(kvr::fixtures::MakeDocxPackage(parts), &d));
  EXPECT_EQ(d.kind, DocumentKind::Docx);
  EXPECT_EQ(d.to, "Fence report");
  EXPECT_EQ(d.from, "Dana Whitcombe");
  EXPECT_EQ(d.subject, "Stones");
  EXPECT_EQ(d.text,
            "Page header\nBefore.\nIn the box\nAfter the box.\na1\tb1 more\na2\t\nTabbed\tx\nNoted\n"
            "Second note\nFirst note\nPage footer\n");
}

TEST(DocumentReader, APackageWhoseMainPartIsNoWordDocumentIsNotRead) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
  const std::string workbook = kvr::fixtures::MakeZip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
       "PartName=\"/xl/workbook.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"r\" Type=\"" + rel + "\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook/>"},
      {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
  });
  Document d;
  EXPECT_FALSE(Read(workbook, &d));
}

TEST(DocumentReader, AnOdtsTablesAndPageStylesAreRead) {
  const std::string text = "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  const std::string odt = kvr::fixtures::MakeZip({
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"meta.xml", "\xEF\xBB\xBF<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                   "<office:meta><m:initial-creator xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">"
                   "Jonas</m:initial-creator></office:meta></office:document-meta>"},
      {"styles.xml", "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" " + text + ">"
                     "<office:master-styles><style:master-page><style:header><text:p>Top</text:p></style:header>"
                     "<style:footer><text:p>Bottom</text:p></style:footer></style:master-page></office:master-styles>"
                     "</office:document-styles>"},
      {"content.xml", "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" " +
                      text + " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>"
                      "<office:text><text:p>Intro</text:p><table:table><table:table-row><table:table-cell><text:p>a"
                      "</text:p></table:table-cell><table:table-cell/><table:table-cell><text:p>c</text:p>"
                      "</table:table-cell></table:table-row></table:table></office:text></office:body>"
                      "</office:document-content>"},
  });
  Document d;
  ASSERT_TRUE(Read(odt, &d));
  EXPECT_EQ(d.from, "Jonas");
  EXPECT_EQ(d.text, "Top\nIntro\na\t\tc\nBottom\n");
}

TEST(DocumentReader, AnOdtGivesItsMetaAndParagraphs) {
  const std::string odt = MakeOdt(
      "<dc:title>Site notes</dc:title><meta:initial-creator>Jonas Everly</meta:initial-creator>"
      "<dc:creator>Somebody Later</dc:creator><dc:subject>Harrow Lane</dc:subject>",
      "<text:h>Heading</text:h><text:p>One<text:s text:c=\"3\"/>gap <text:span>and a span</text:span></text:p>"
      "<text:p>Line<text:line-break/>broken<text:tab/>tabbed</text:p>");
  Document d;
  ASSERT_TRUE(Read(odt, &d));
  EXPECT_EQ(d.kind, DocumentKind::Odt);
  EXPECT_EQ(d.to, "Site notes");
  EXPECT_EQ(d.from, "Jonas Everly");
  EXPECT_EQ(d.subject, "Harrow Lane");
  EXPECT_EQ(d.text, "Heading\nOne   gap and a span\nLine\nbroken\ttabbed\n");

  // Without an initial creator the last one does.
  ASSERT_TRUE(Read(MakeOdt("<dc:creator>Somebody Later</dc:creator>", "<text:p>x</text:p>"), &d));
  EXPECT_EQ(d.from, "Somebody Later");
}

TEST(DocumentReader, AnRtfGivesItsInfoAndItsTextWithoutControlWords) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red0\\green0\\blue0;}"
      "{\\info{\\title Gr\\'fc\\'dfe}{\\author Dana Whitcombe}{\\subject Survey\\u8364?work}{\\operator x}}"
      "{\\*\\generator Writer;}\\pard\\plain Caf\\'e9 costs 3\\u8364? now.\\par "
      "Second {\\b bold} line\\tab end\\par\\pard {\\*\\unknown hidden}last \\{braces\\}}";
  Document d;
  ASSERT_TRUE(Read(rtf, &d));
  EXPECT_EQ(d.kind, DocumentKind::Rtf);
  EXPECT_EQ(d.to, "Gr\xFC\xDF" "e");
  EXPECT_EQ(d.from, "Dana Whitcombe");
  EXPECT_EQ(d.subject, "Survey\x80work");
  EXPECT_EQ(d.text, "Caf\xC3\xA9 costs 3\xE2\x82\xAC now.\nSecond bold line\tend\nlast {braces}");
}

TEST(DocumentReader, AnRtfsCodePagesUnicodeAndDestinationsAreReadAsItsWriterMeantThem) {
  // The text is Unicode (UTF-8): every character as its writer meant it.
  const struct {
    const char* what;
    std::string body;
    const char* text;
  } cases[] = {
      {"\\ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cc\\'e5\\'f2\\'ee\\'e4 \\'88}",
       "\xD0\x9C\xD0\xB5\xD1\x82\xD0\xBE\xD0\xB4 \xE2\x82\xAC"},
      {"\\ansicpg932, a character of two bytes", "{\\rtf1\\ansi\\ansicpg932 [\\'82\\'a0]}", "[\xE3\x81\x82]"},
      {"\\pc", "{\\rtf1\\pc gr\\'81n}", "gr\xC3\xBCn"},
      {"a font's \\fcharset", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Times;}{\\f1\\fcharset77 Geneva;}"
                              "{\\f2\\fcharset204 Arial;}}\\'8a{\\f1 \\'8a}\\f2 \\'88\\plain\\'8a}",
       "\xC5\xA0\xC3\xA4\xE2\x82\xAC\xC5\xA0"},
      {"\\ucN and a surrogate pair", "{\\rtf1\\ansi \\uc2\\u8364\\'80\\'80 A\\uc0\\u8364 B\\uc1\\u-10179?\\u-8704?C}",
       "\xE2\x82\xAC A\xE2\x82\xAC" "B\xF0\x9F\x98\x80" "C"},
      {"\\upr's Unicode copy alone", "{\\rtf1\\ansi {\\upr{ansi copy}{\\*\\ud{Am\\u233\\'e9lie}}} done}", "Am\xC3\xA9lie done"},
      {"text after ignorable destinations", "{\\rtf1\\ansi {\\*\\unknown {nested} \\'7d hidden}after \\*\\nonsense kept}",
       "after kept"},
      {"\\bin skipped by its length", "{\\rtf1\\ansi {\\pict\\picw10\\bin4 }}{{}Text after.\\par}", "Text after.\n"},
  };
  for (const auto& c : cases) {
    Document d;
    ASSERT_TRUE(Read(c.body, &d)) << c.what;
    EXPECT_EQ(d.text, c.text) << c.what;
  }
}

TEST(DocumentReader, AnRtfsFieldsAreTheFirstOfEachInItsInfo) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251{\\info{\\title \\'cc\\'e5\\'f2 \\'88}"
      "{\\upr{\\author Am\\'e9lie Dubois}{\\*\\ud{\\author Am\\u233\\'e9lie Dubois}}}"
      "{\\author Somebody Else}{\\subject First}{\\subject Second}}{\\title not in info}Body}";
  Document d;
  ASSERT_TRUE(Read(rtf, &d));
  EXPECT_EQ(d.to, "??? \x80");
  EXPECT_EQ(d.from, "Am\xE9lie Dubois");
  EXPECT_EQ(d.subject, "First");
  EXPECT_EQ(d.text, "Body");
}

TEST(DocumentReader, HostileNestingAndSizesEndQuietly) {
  Document d;
  // Groups nested far deeper than any document, never closed.
  EXPECT_TRUE(Read("{\\rtf1" + std::string(200000, '{') + "deep", &d));
  EXPECT_EQ(d.text, "deep");
  // XML nested beyond libxml2's limit: what came before it still counts.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<w:p>";
  EXPECT_TRUE(Read(MakeDocx("T", "A", "S", "<w:p><w:r><w:t>kept</w:t></w:r></w:p>" + deep), &d));
  EXPECT_EQ(d.to, "T");
  // A zip entry that inflates far past its bound.
  EXPECT_FALSE(Read(MakeDocx("T", "A", "S", "<w:p><w:r><w:t>" + std::string(20u << 20, 'a') + "</w:t></w:r></w:p>"), &d));
}

TEST(DocumentReader, MayBeDocumentLooksOnlyAtTheStart) {
  const auto may = [](const std::string& s) {
    return kvr::documents::MayBeDocument(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_TRUE(may("%PDF-1.7\n"));
  EXPECT_TRUE(may("junk\n%PDF-1.4\n"));
  EXPECT_TRUE(may(std::string("PK\x03\x04", 4)));
  EXPECT_TRUE(may("{\\rtf1 x}"));
  EXPECT_TRUE(may("Received: by x\nSubject: =?UTF-8?Q?x?=\n"));
  EXPECT_FALSE(may("Subject: a\n  folded\n\n"));
  EXPECT_TRUE(may("\r\n  \r\nSubject: a\nMIME-Version: 1.0\n\n"));
  // What the reader takes, the look at the start takes too: a file that is
  // one header line without a line end, or blank lines as far as it looks.
  const std::string oneLine = "\r\n \r\nFrom: =?UTF-8?B?QW3D?= =F?";
  EXPECT_TRUE(may(oneLine));
  Document read;
  EXPECT_TRUE(Read(oneLine, &read));
  EXPECT_TRUE(may(std::string(kvr::documents::kRecognitionBytes, '\n')));
  EXPECT_FALSE(may("Subject x\n\n"));
  EXPECT_FALSE(may("To: Marta\r\nFrom: Jonas\r\nSubject: x\r\nDate: Mon, 14 Dec 2026\r\n\r\n"));
  EXPECT_FALSE(may("MIME-Version: 1.0\nContent-Type: text/plain\n\nno addressing fields\n"));
  EXPECT_FALSE(may("Subject: x\nMIME-Version: 1.0\nthis line is no header\n"));
  EXPECT_FALSE(may(std::string("\xDB\xA5", 2)));
  // A header block longer than the look: judged on the whole file.
  std::string received;
  while (received.size() < kvr::documents::kRecognitionBytes) received += "Received: from relay.example by mx.example\r\n";
  EXPECT_TRUE(may(received));
  EXPECT_FALSE(may(received.substr(0, 30) + "\r\nno header line\r\n"));
  Document d;
  EXPECT_TRUE(Read(received + "From: a@b.example\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\nhi\r\n", &d));
  EXPECT_EQ(d.subject, "Gr\xFC\xDF" "e");
  EXPECT_FALSE(Read(received + "From: a@b.example\r\nSubject: plain\r\n\r\nhi\r\n", &d));
}

// A start of plain text is no document for a reader, unless a control byte
// that no text holds stands somewhere in the look, wherever it falls among
// the blocks the look is taken in.
TEST(DocumentReader, AControlByteAnywhereInTheLookMakesTextBinary) {
  const size_t look = kvr::documents::kRecognitionBytes;
  const auto may = [](const std::string& s) {
    return kvr::documents::MayBeDocument(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  const std::string text(look + 100, 'a');
  EXPECT_FALSE(may(text));
  for (const size_t at : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64},
                          size_t{1000}, look - 17, look - 16, look - 1}) {
    for (const int b : {0x00, 0x01, 0x08, 0x0B, 0x0E, 0x19, 0x1C, 0x1F}) {
      std::string s = text;
      s[at] = static_cast<char>(b);
      EXPECT_TRUE(may(s)) << "byte " << b << " at " << at;
      EXPECT_TRUE(may(s.substr(0, at + 1))) << "byte " << b << " ending a short start at " << at;
    }
    for (const int b : {0x09, 0x0A, 0x0C, 0x0D, 0x1A, 0x1B, 0x20, 0x7F, 0x80, 0xFF}) {
      std::string s = text;
      s[at] = static_cast<char>(b);
      EXPECT_FALSE(may(s)) << "byte " << b << " at " << at;
    }
  }
  // Past the look, a control byte is not seen.
  std::string late = text;
  late[look] = '\x01';
  EXPECT_FALSE(may(late));
}

}  // namespace

using kvr::testing::Processes;
using kvr::testing::ProcessState;
using kvr::testing::StateOf;

// The readers are forked by a host process of the program's, which holds none
// of its files (a folder's descriptor and locks stay the program's) but its
// socket; when it is gone, the program forks its reads itself.
TEST(DocumentReader, ReadsAreForkedByAHostHoldingNoFileOfTheProgramsAndGoOnWithoutIt) {
  const pid_t host = kvr::documents::internal::ReaderHostForTests();
  ASSERT_GT(host, 0) << "no readers' host on a kernel with pidfds";
  // Read by the host (at least one of the reads, should there be several
  // hosts), which has then set itself up.
  for (int round = 0; round < 8; ++round) {
    Document d;
    ASSERT_TRUE(Read(MakePdf(Report()), &d));
  }
  EXPECT_EQ(StateOf(host).name, "kavrel-readers");
  // The host lets go of a read's pidfd and socket just after it has told
  // the read's end, which the reading thread may hear first: what it holds
  // is looked at again until it settles.
  const std::vector<std::string> own = {"0", "1", "2", "3 socket"};
  std::vector<std::string> held;
  for (int look = 0; look < 200 && (look == 0 || held != own); ++look) {
    if (look > 0) usleep(10000);
    held.clear();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(host) + "/fd")) {
      std::error_code none;
      const std::string target = std::filesystem::read_symlink(entry.path(), none).string();
      held.push_back(entry.path().filename().string() + (target.rfind("socket:", 0) == 0 ? " socket" : ""));
    }
    std::sort(held.begin(), held.end());
  }
  EXPECT_EQ(held, own);

  ASSERT_EQ(kill(host, SIGKILL), 0);
  for (int i = 0; i < 500 && StateOf(host).state != 'Z'; ++i) usleep(10000);
  ASSERT_EQ(StateOf(host).state, 'Z');
  for (int round = 0; round < 2; ++round) {
    Document again;
    ASSERT_TRUE(Read(MakePdf(Report()), &again));
    EXPECT_TRUE(Contains(again.text, "stone 17 leans a little."));
  }
  EXPECT_EQ(kvr::documents::internal::ReaderHostForTests(), -1);
}

// A read forked by the program and one forked by a host end alike: read,
// damaged, stopped at the wall clock, out of its readers' budget; and each
// child is gone once the read is.
TEST(DocumentReader, AReadEndsTheSameForkedByTheProgramOrByAHost) {
  using kvr::documents::ReadOutcome;
  using kvr::documents::internal::ReadLimits;
  const std::string pdf = MakePdf(Report());
  ReadLimits usual, shortWall, noBudget;
  shortWall.budget = std::chrono::milliseconds(60000);
  shortWall.wall = std::chrono::milliseconds(100);
  noBudget.budget = std::chrono::milliseconds(0);
  const struct {
    const char* label;
    std::string bytes;
    ReadLimits limits;
    ReadOutcome outcome;
  } cases[] = {
      {"a report", pdf, usual, ReadOutcome::Read},
      {"a damaged PDF", pdf.substr(0, pdf.size() / 3), usual, ReadOutcome::Failed},
      {"nested forms at a short wall clock", kvr::fixtures::NestedFormsPdf(30), shortWall, ReadOutcome::TimeLimit},
      {"out of budget: the pages read kept", pdf, noBudget, ReadOutcome::CutShort},
  };
  for (const bool byHost : {false, true}) {
    if (byHost) {
      ASSERT_GT(kvr::documents::internal::ReaderHostForTests(), 0);
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (byHost ? ", by a host" : ", by the program"));
      Document d;
      const ReadOutcome outcome = kvr::documents::internal::ReadConfined(
          reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), true, c.limits, &d);
      EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome));
      if (c.outcome == ReadOutcome::Read) {
        EXPECT_TRUE(Contains(d.text, "stone 17 leans a little."));
      }
      // No reader of ours (a child of this process or of its hosts) is left
      // running or unreaped.
      std::vector<std::string> readers;
      const auto all = Processes();
      for (const ProcessState& p : all) {
        const bool ours = p.parent == getpid() || std::any_of(all.begin(), all.end(), [&](const ProcessState& q) {
                            return q.pid == p.parent && q.parent == getpid() && q.name == "kavrel-readers";
                          });
        if (ours && p.name == "kavrel-reader") readers.push_back(std::to_string(p.pid) + " " + p.state);
      }
      EXPECT_EQ(readers, std::vector<std::string>{});
    }
  }
}
