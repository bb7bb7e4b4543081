#!/usr/bin/env python3
"""Writes report.doc, a small document in the Word 2.0 layout.

Only what Kavrel reads has to be right: the signature DBh A5h at offset 0; the
text's first and end offsets at 24 and 28 (0x18, 0x1C) and its length in
characters at 52 (0x34), each 32-bit little-endian, which View uses; and at
offset 280 (0x118), the 32-bit little-endian offset of the summary-string
table. The table is a 16-bit byte count (the whole table, count included)
followed by counted strings: a length byte, then that many bytes of text.
String 2 is the title, 3 the subject, 6 the author.

The generated file is committed, so building and testing never need Python;
run this again only to change the sample:  python3 samples/make-word2-sample.py
"""
import os
import struct
import sys

SIGNATURE = b"\xdb\xa5"
TABLE_POINTER_AT = 0x118
TEXT_START_AT = 0x18
TEXT_END_AT = 0x1C
TEXT_LENGTH_AT = 0x34
TEXT_AT = 0x180  # the document text starts after the header
PAGE = 128       # text and table each start on a 128-byte boundary

TEXT = (
    "Brackwater Land Surveys\r"
    "Quarterly report, third quarter 1993\r"
    "\r"
    "Work done\r"
    "The firm completed 14 boundary surveys, 6 level surveys and 3 "
    "setting-out jobs this quarter, against 11, 4 and 2 in the second "
    "quarter. The Linden Hill development accounted for a third of the "
    "field days.\r"
    "\r"
    "Equipment\r"
    "The second total station was serviced in August and is back in use. "
    "The older of the two vans needs new tyres before the winter.\r"
    "\r"
    "Outlook\r"
    "Two housing schemes are expected to start in the spring. We should "
    "decide by December whether to take on a further field assistant.\r"
)

SUMMARY = [
    b"",                        # 0
    b"C:\\FORMS\\REPORT.DOT",   # 1 template
    b"Quarterly Report Q3",     # 2 title   -> To
    b"Survey work, July to September 1993",  # 3 subject -> Subject
    b"quarterly report surveys",  # 4 keywords
    b"Draft for the partners' meeting",  # 5 comments
    b"Dana Whitcombe",          # 6 author  -> From
]


def padded(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % PAGE)


def summary_table() -> bytes:
    body = b"".join(bytes([len(s)]) + s for s in SUMMARY)
    return struct.pack("<H", 2 + len(body)) + body


def build() -> bytes:
    raw = TEXT.encode("cp1252")
    text = padded(raw)
    table_at = TEXT_AT + len(text)
    header = bytearray(TEXT_AT)
    header[0:2] = SIGNATURE
    header[TEXT_START_AT:TEXT_START_AT + 4] = struct.pack("<I", TEXT_AT)
    header[TEXT_END_AT:TEXT_END_AT + 4] = struct.pack("<I", TEXT_AT + len(raw))
    header[TEXT_LENGTH_AT:TEXT_LENGTH_AT + 4] = struct.pack("<I", len(raw))
    header[TABLE_POINTER_AT:TABLE_POINTER_AT + 4] = struct.pack("<I", table_at)
    return bytes(header) + text + padded(summary_table())


def main() -> int:
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "report.doc")
    with open(out, "wb") as f:
        f.write(build())
    return 0


if __name__ == "__main__":
    sys.exit(main())
