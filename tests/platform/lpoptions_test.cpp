// The default destination an lpoptions file names, as CUPS writes them.
#include "platform/lpoptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Lpoptions, TheDefaultLine) {
  struct Case {
    const char* text;
    const char* chosen;
  };
  const Case cases[] = {
      {"Default KVRPDF\n", "KVRPDF"},
      {"Dest Office/draft PageSize=Letter\nDefault Office/draft PageSize=Letter sides=one-sided\n", "Office/draft"},
      {"  default\tOffice\r\n", "Office"},
      {"Dest Office\n", ""},
      {"Defaults Office\n", ""},
      {"Default\n", ""},
      {"Default   \n", ""},
      {"DefaultOffice\n", ""},
      {"Default Office", "Office"},  // no line end
      {"# Default Office\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kvr::printing::LpoptionsDefault(c.text), c.chosen);
  }
  // A NUL ends the name; the text goes on past it.
  EXPECT_EQ(kvr::printing::LpoptionsDefault(std::string("Default Of\0fice\n", 16)), "Of");
}

}  // namespace
