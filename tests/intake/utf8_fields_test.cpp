// The fields of a UTF-8 text: the same header lines as ever, each value in
// Windows-1252 before it is cut, so that the cut counts its characters.
#include <gtest/gtest.h>

#include <string>

#include "intake/add_prefill.h"
#include "store/add_document.h"
#include "tests/intake/source_file_fixture.h"

namespace {

class Utf8Fields : public kvr::testing::SourceFileTest {
 protected:
  AddRequest Prefill(const std::string& bytes) {
    Open(bytes);
    AddRequest request{};
    const std::string path = dir_ + "/source" + std::to_string(++opened_);
    const PrefillResult result = PrefillAddRequest(path.c_str(), request);
    EXPECT_TRUE(result.opened);
    return request;
  }
  static std::string Padded(std::string ansi, size_t width) {
    ansi.resize(width, ' ');
    return ansi;
  }

 private:
  int opened_ = 0;
};

TEST_F(Utf8Fields, EachValueIsTurnedIntoWindows1252BeforeItsCut) {
  const struct {
    const char* what;
    std::string file;
    std::string to, from, subject;  // Windows-1252, as filed
  } cases[] = {
      {"umlauts and sharp s", "To: J\xC3\xBCrgen Wei\xC3\x9F\r\nFrom: Ren\xC3\xA9" "e\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\n",
       Padded("J\xFCrgen Wei\xDF", 20), Padded("Ren\xE9" "e", 20), Padded("Gr\xFC\xDF" "e", 40)},
      {"an en dash, which the code page has at 96h", "Subject: 3\xE2\x80\x93" "5 May\r\nTo: x\r\n", Padded("x", 20), "",
       Padded("3\x96" "5 May", 40)},
      {"Cyrillic, which it lacks, as question marks", "To: \xD0\x9E\xD0\xBB\xD1\x8F\r\n", Padded("???", 20), "", ""},
      {"twenty letters of two bytes each fill the field",
       "To: \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBCxyz\r\n",
       std::string(20, '\xFC'), "", ""},
      {"a marked text file", "\x03\nTo: M\xC3\xBCller\r\nSubject: \xC3\x84nderung\r\n", Padded("M\xFCller", 20), "",
       Padded("\xC4nderung", 40)},
      {"the rules still hold: a keyword in other capitals is none", "TO: M\xC3\xBCller\r\nFrom: \xC3\x89mile\r\n", "",
       Padded("\xC9mile", 20), ""},
  };
  for (const auto& c : cases) {
    const AddRequest r = Prefill(c.file);
    EXPECT_EQ(std::string(r.to), c.to) << c.what;
    EXPECT_EQ(std::string(r.from), c.from) << c.what;
    EXPECT_EQ(std::string(r.subject), c.subject) << c.what;
  }
}

TEST_F(Utf8Fields, OtherFilesAreReadByteForByte) {
  // Windows-1252 (not valid UTF-8) and ASCII files keep their bytes; a file
  // that is UTF-8 but for one byte is no UTF-8 text.
  const struct {
    std::string file;
    std::string to;
  } cases[] = {
      {"To: J\xFCrgen\r\n", Padded("J\xFCrgen", 20)},
      {"To: Juergen\r\n", Padded("Juergen", 20)},
      {"To: J\xC3\xBCrgen \xFF\r\n", Padded("J\xC3\xBCrgen \xFF", 20)},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(Prefill(c.file).to), c.to) << c.file;
}

}  // namespace
