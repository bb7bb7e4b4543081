#!/usr/bin/env python3
"""Writes the demo's documents of today's formats, each made here from nothing:

  agenda.pdf     a PDF with its title, author and subject and one page of text
  minutes.docx   a Word 2007 and later document (Office Open XML)
  budget.odt     an OpenDocument text
  gruss.eml      a MIME mail whose subject and sender carry umlauts

Only the Python standard library is used (zipfile, zlib). The archives' entries
carry a fixed time, so that running this again gives the same bytes.

The generated files are committed, so building and testing never need Python;
run this again only to change the samples:  python3 samples/make-today-samples.py
"""
import os
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (1993, 3, 5, 14, 7, 8)  # the archives' entry time


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def make_pdf(title, author, subject, lines):
    content = ["BT", "/F1 12 Tf", "72 720 Td", "14 TL"]
    for line in lines:
        content.append(pdf_string(line) + " Tj T*")
    content.append("ET")
    stream = zlib.compress("\n".join(content).encode("latin-1"), 9)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length " + str(len(stream)).encode() + b" /Filter /FlateDecode >>\nstream\n" + stream +
        b"\nendstream",
        ("<< /Title %s /Author %s /Subject %s /Producer (Kavrel samples) >>"
         % (pdf_string(title), pdf_string(author), pdf_string(subject))).encode("latin-1"),
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, len(objects), xref))
    return bytes(out)


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, stored in entries:
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def make_docx(path, title, creator, subject, paragraphs):
    body = "".join("<w:p><w:r><w:t xml:space=\"preserve\">%s</w:t></w:r></w:p>" % xml_text(p) for p in paragraphs)
    write_zip(path, [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '<Override PartName="/docProps/core.xml" ContentType="application/'
         'vnd.openxmlformats-package.core-properties+xml"/></Types>', False),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
         'relationships/officeDocument" Target="word/document.xml"/>'
         '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
         'metadata/core-properties" Target="docProps/core.xml"/></Relationships>', False),
        ("docProps/core.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
         'xmlns:dc="http://purl.org/dc/elements/1.1/">'
         '<dc:title>%s</dc:title><dc:subject>%s</dc:subject><dc:creator>%s</dc:creator>'
         '</cp:coreProperties>' % (xml_text(title), xml_text(subject), xml_text(creator)), False),
        ("word/document.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
         '<w:body>%s</w:body></w:document>' % body, False),
    ])


def make_odt(path, title, creator, subject, paragraphs):
    office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    body = "".join("<text:p>%s</text:p>" % xml_text(p) for p in paragraphs)
    write_zip(path, [
        ("mimetype", "application/vnd.oasis.opendocument.text", True),  # first and stored, as the format asks
        ("META-INF/manifest.xml",
         '<?xml version="1.0" encoding="UTF-8"?>'
         '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
         'manifest:version="1.2">'
         '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/'
         'vnd.oasis.opendocument.text"/>'
         '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
         '<manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>'
         '</manifest:manifest>', False),
        ("meta.xml",
         '<?xml version="1.0" encoding="UTF-8"?>'
         '<office:document-meta xmlns:office="%s" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
         'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2"><office:meta>'
         '<dc:title>%s</dc:title><dc:subject>%s</dc:subject><meta:initial-creator>%s</meta:initial-creator>'
         '</office:meta></office:document-meta>' % (office, xml_text(title), xml_text(subject), xml_text(creator)),
         False),
        ("content.xml",
         '<?xml version="1.0" encoding="UTF-8"?>'
         '<office:document-content xmlns:office="%s" '
         'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
         '<office:body><office:text>%s</office:text></office:body></office:document-content>' % (office, body),
         False),
    ])


MAIL = (
    "MIME-Version: 1.0\r\n"
    "Date: Fri, 5 Mar 1993 14:07:08 +0100\r\n"
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@brackwater.example>\r\n"
    "To: Marta Quill <marta@brackwater.example>\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Liebe Marta,\r\n"
    "\r\n"
    "die Vermessung am S=C3=BCdhang ist fertig; die Grenzsteine stehen, wo die\r\n"
    "Karte sie zeigt. Die Pl=C3=A4ne schicke ich n=C3=A4chste Woche.\r\n"
    "\r\n"
    "Viele Gr=C3=BC=C3=9Fe\r\n"
    "J=C3=BCrgen\r\n"
)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    with open(os.path.join(out, "agenda.pdf"), "wb") as f:
        f.write(make_pdf("April agenda", "Marta Quill", "Survey plans for the spring",
                         ["Brackwater Land Surveys", "Agenda of the April meeting", "",
                          "1. The Harrow Lane fence line", "2. New boundary stones on the north side",
                          "3. Instruments for the spring season"]))
    make_docx(os.path.join(out, "minutes.docx"), "March minutes", "Jonas Everly",
              "Harrow Lane and the north side",
              ["Brackwater Land Surveys", "Minutes of the March meeting",
               "Present: Marta Quill, Jonas Everly, Ida Brandt.",
               "The crew reported that two boundary stones on the north side of Harrow Lane have moved."])
    make_odt(os.path.join(out, "budget.odt"), "Budget 1994", "Ida Brandt", "Instruments and field days",
             ["Brackwater Land Surveys", "Budget for 1994",
              "A second theodolite, and forty field days for the Harrow Lane work."])
    with open(os.path.join(out, "gruss.eml"), "wb") as f:
        f.write(MAIL.encode("ascii"))


if __name__ == "__main__":
    main()
