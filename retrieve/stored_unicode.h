// Stored texts that are UTF-8: a text file no reader takes, whose bytes are
// valid UTF-8 holding at least one multi-byte sequence. View and Find take
// such a text as Unicode, as they take a document of today's; every other
// stored text keeps the old rules, byte for byte.
#pragma once
#include <cstdio>
#include <string>

struct DocumentRecord;

namespace kvr::retrieve {

// The record's stored bytes in NFC, when they are a UTF-8 text. False for
// any other text (or one that cannot be read); the stream is left anywhere.
bool StoredUtf8Text(FILE* folderStream, const DocumentRecord& record, std::string* text);

}  // namespace kvr::retrieve
