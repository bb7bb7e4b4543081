/*
 * Checks how the profile fills the global settings and how a document record becomes a line of the
 * list. The settings tests write a profile in the scratch directory, call LoadSettings and look at
 * g_settingsWord, g_dirList and g_folder, which the fixture and the loader share. The column tests
 * need no fixture: heading and line are built from a record and a word of column bits, and both
 * must come out equally wide for the columns to stand under their headings.
 */
#include <cstring>

#include "platform/profile.h"
#include "common/column_table.h"
#include "common/settings.h"
#include "store/document_list.h"
#include "store/folder.h"
#include "store_fixture.h"

namespace kvr::testing {
namespace {

class SettingsTest : public StoreTest {};

TEST_F(SettingsTest, AbsentSectionGivesTheDefaults) {
  // The same key in another section must not count, so the word stays at its default of 65535, all
  // sixteen bits set.
  SetProfile("[Other]\nSETTINGS=1\n");
  LoadSettings();
  EXPECT_EQ(g_settingsWord, 65535);
  EXPECT_STREQ(g_dirList.defaultExtension, ".DOC");
  EXPECT_STREQ(g_dirList.fileSpec, "*.DOC");
  EXPECT_STREQ(g_dirList.folderExtension, ".KVR");
  EXPECT_STREQ(g_folder.folderName, "");
  EXPECT_STREQ(g_dirList.currentDirectory, "");
}

TEST_F(SettingsTest, ValuesAreReadIntoTheirRoomsAndThePathIsCopied) {
  const std::string longFolder(130, 'F');
  // Section and keys are found whatever their case. Values too long for their rooms are cut, not
  // refused: 130 characters of folder name become 119.
  SetProfile("[kvr]\nsettings=127\nDefaultFolder=" + longFolder +
             "\nDefaultPath=C:\\DATA\nDefaultSpecs=*.VERYLONGSPEC\nextexsion=.TXT\n");
  LoadSettings();
  EXPECT_EQ(g_settingsWord, 127);
  EXPECT_EQ(std::string(g_folder.folderName), longFolder.substr(0, 119));
  EXPECT_STREQ(g_dirList.currentDirectory, "C:\\DATA");
  EXPECT_STREQ(g_folder.directory, "C:\\DATA");
  EXPECT_STREQ(g_dirList.fileSpec, "*.VERYLONGSP");  // 12 characters
  EXPECT_STREQ(g_dirList.defaultExtension, ".TXT");
}

TEST_F(SettingsTest, SaveSettingsWordWritesUnsignedDecimal) {
  g_settingsWord = 65534;
  SaveSettingsWord();
  char text[16];
  GetProfileString("KVR", "SETTINGS", "", text, sizeof text);
  EXPECT_STREQ(text, "65534");
  // Clearing the word first shows that 65534 comes back from the profile. Read as a signed 16-bit
  // number it would be -2.
  g_settingsWord = 0;
  LoadSettings();
  EXPECT_EQ(g_settingsWord, 65534);
}

DocumentRecord SampleRecord() {
  DocumentRecord r{};
  r.documentId = 7;
  std::strcpy(r.storedName, "LETTER  TXT ");
  r.size = 1234;
  r.month = 3;
  r.day = 5;
  r.year = 93;
  std::strcpy(r.to, "Ann");
  std::strcpy(r.from, "Bob");
  std::strcpy(r.subject, "Budget");
  return r;
}

TEST(ColumnTable, AllSevenColumnsMakeA124CharacterLine) {
  char heading[kLineRoom], line[kLineRoom];
  // The widths are 8 + 13 + 11 + 9 + 21 + 21 + 41 = 124. The bits of 0xFFFF beyond the seven
  // columns add nothing.
  EXPECT_EQ(BuildHeadingLine(0xFFFF, heading, sizeof heading), 124);
  EXPECT_EQ(std::strlen(heading), 124u);
  EXPECT_EQ(std::string(heading), std::string("      ID") + "       Name  " + "     Size  " + "   Date  " +
                                      "        To           " + "         From        " +
                                      "                Subject                  ");
  BuildIndexLine(SampleRecord(), 0xFFFF, line, sizeof line);
  EXPECT_EQ(std::strlen(line), 124u);
  // The first four columns take 41 characters; the other four are the space that opens the next
  // column and "Ann".
  EXPECT_EQ(std::string(line, 45), "       7 LETTER  TXT        1234  3/ 5/93 Ann");
}

TEST(ColumnTable, EachColumnAlone) {
  struct Case {
    WORD bits;
    const char* heading;
    const char* line;
  } cases[] = {
      {0x0001, "      ID", "       7"},
      {0x0002, "       Name  ", " LETTER  TXT "},
      {0x0004, "     Size  ", "       1234"},
      {0x0008, "   Date  ", "  3/ 5/93"},
      {0x0010, "        To           ", " Ann                 "},
      {0x0000, "", ""},
  };
  for (const auto& c : cases) {
    char heading[kLineRoom], line[kLineRoom];
    BuildHeadingLine(c.bits, heading, sizeof heading);
    BuildIndexLine(SampleRecord(), c.bits, line, sizeof line);
    EXPECT_STREQ(heading, c.heading) << c.bits;
    EXPECT_STREQ(line, c.line) << c.bits;
  }
}

TEST(ColumnTable, DocumentIdsShowAsTheUnsignedNumbersTheyAre) {
  // The ID a user reads in the list is the one the Delete dialog takes.
  struct Case {
    // 32768 is the first ID that a signed 16-bit reading would turn negative, and 65535 would show
    // as -1.
    WORD id;
    const char* line;
  } cases[] = {{1, "       1"}, {32767, "   32767"}, {32768, "   32768"}, {65535, "   65535"}};
  for (const auto& c : cases) {
    DocumentRecord r = SampleRecord();
    r.documentId = c.id;
    char line[kLineRoom];
    BuildIndexLine(r, 0x0001, line, sizeof line);
    EXPECT_STREQ(line, c.line) << c.id;
  }
}

TEST(ColumnTable, TheDateColumnKeepsItsWidthInEveryCentury) {
  // A year below 100 is padded with a space, so 0 shows as " 0". From 100 on only the last two
  // digits show, with a leading zero: 105 gives "05". Three digits would widen the column and
  // shift those after it.
  struct Case {
    short month, day, year;  // year counted from 1900, as stored
    const char* date;
  } cases[] = {
      {3, 5, 93, "  3/ 5/93"},    {12, 31, 99, " 12/31/99"}, {1, 1, 0, "  1/ 1/ 0"},
      {1, 1, 100, "  1/ 1/00"},   {2, 3, 105, "  2/ 3/05"},  {12, 22, 126, " 12/22/26"},
      {12, 31, 255, " 12/31/55"},
  };
  for (const auto& c : cases) {
    DocumentRecord r = SampleRecord();
    r.month = c.month;
    r.day = c.day;
    r.year = c.year;
    char line[kLineRoom];
    BuildIndexLine(r, 0x0008, line, sizeof line);
    EXPECT_STREQ(line, c.date) << c.year;
    BuildIndexLine(r, 0xFFFF, line, sizeof line);
    EXPECT_EQ(std::strlen(line), 124u) << c.year;
  }
}

}  // namespace
}  // namespace kvr::testing
