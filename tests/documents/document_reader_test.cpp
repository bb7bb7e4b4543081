// The readers of today's formats over small documents built here: fields and
// text of each, the encodings a mail uses, and the files they must refuse.
#include "documents/document_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/documents/document_fixtures.h"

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
  EXPECT_TRUE(may("Subject: a\n  folded\n\n"));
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

}  // namespace
