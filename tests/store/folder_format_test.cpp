#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/folder_format.h"

using namespace kvr::format;

TEST(FolderFormat, HeaderFieldsSitAtTheirOffsetsLittleEndian) {
  FolderHeader h;
  h.createdYear = 126;
  h.createdMonth = 11;
  h.createdDay = 22;
  h.lastDocumentId = 0x1234;
  uint8_t bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  const uint8_t expectedStart[] = {1, 0, 0, 1, 0, 0, 128, 0, 126, 11, 22, 0, 0, 0x34, 0x12};
  EXPECT_EQ(0, std::memcmp(bytes, expectedStart, sizeof expectedStart));
  for (long i = sizeof expectedStart; i < kHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
  const FolderHeader back = DecodeHeader(bytes);
  EXPECT_EQ(back.lastDocumentId, 0x1234);
  EXPECT_EQ(back.firstBlockOffset, 256);
  EXPECT_EQ(back.slotsPerBlock, 128);
  EXPECT_EQ(kNewFolderSize, 16644);
}

TEST(FolderFormat, TextFieldRule) {
  struct Case {
    const char* text;
    std::string stored;  // the 20 bytes written
    std::string read;    // what a reader gets back
  } cases[] = {
      {"", std::string(1, '\0') + std::string(19, ' '), std::string(20, ' ')},
      {"Ann", std::string("Ann") + '\0' + std::string(16, ' '), std::string("Ann") + '\0' + std::string(16, ' ')},
      {"1234567890123456789", std::string("1234567890123456789") + '\0', std::string("1234567890123456789") + '\0'},
      {"12345678901234567890", "12345678901234567890", "12345678901234567890"},
      {"1234567890123456789012345", "12345678901234567890", "12345678901234567890"},
  };
  for (const auto& c : cases) {
    uint8_t field[20];
    EncodeTextField(c.text, field, 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 20), c.stored) << c.text;
    char back[21];
    DecodeTextField(field, 20, back);
    EXPECT_EQ(std::string(back, 20), c.read) << c.text;
    EXPECT_EQ(back[20], '\0');
  }
}

TEST(FolderFormat, StoredNameKeepsTheExtensionInCharacters8To10) {
  struct Case {
    const char* fileName;
    const char* stored;
  } cases[] = {
      {"LETTER.TXT", "LETTER  TXT "},
      {"README", "README      "},
      {"ABCDEFGH.DOC", "ABCDEFGHDOC "},
      {"C:\\LETTERS\\MAY.TXT", "MAY     TXT "},
      {"C:\\V1.0\\NOTES", "NOTES       "},
      // Long host names are cut piecewise, never shifting the extension.
      {"C:\\home\\ann\\quarterly-report.html", "quarterlhtm "},
      {"archive.tar.gz", "archive tar "},
      {".profile", "        pro "},
  };
  for (const auto& c : cases) {
    char out[13];
    BuildStoredName(c.fileName, out);
    EXPECT_STREQ(out, c.stored) << c.fileName;
  }
}

TEST(FolderFormat, EntryRoundTripAtTheByteOffsets) {
  IndexEntry e;
  e.documentId = 129;
  e.bodyOffset = 0x01020304;
  std::strcpy(e.to, "Ann");
  std::strcpy(e.from, "Bob");
  std::strcpy(e.subject, "Budget");
  e.year = 93;
  e.month = 12;
  e.day = 31;
  std::memcpy(e.storedName, "LETTER  TXT ", 13);
  e.size = 70000;
  e.flags = kExternalFlag;
  uint8_t bytes[kEntrySize];
  EncodeEntry(e, bytes);
  EXPECT_EQ(GetWord(bytes + 0), 129);
  EXPECT_EQ(bytes[2], 0x04);
  EXPECT_EQ(bytes[5], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 6), 4), std::string("Ann\0", 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 26), 3), "Bob");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 46), 6), "Budget");
  EXPECT_EQ(bytes[86], 93);
  EXPECT_EQ(bytes[87], 12);
  EXPECT_EQ(bytes[88], 31);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 89), 12), "LETTER  TXT ");
  EXPECT_EQ(GetLong(bytes + 101), 70000);
  EXPECT_EQ(GetWord(bytes + 105), 2);

  const IndexEntry back = DecodeEntry(bytes);
  EXPECT_EQ(back.documentId, 129);
  EXPECT_EQ(back.bodyOffset, 0x01020304);
  EXPECT_STREQ(back.storedName, "LETTER  TXT ");
  EXPECT_EQ(back.size, 70000);
  EXPECT_EQ(back.flags, 2);
}
