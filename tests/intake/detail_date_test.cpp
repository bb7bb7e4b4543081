#include <gtest/gtest.h>

#include <string>

#include "intake/add_prefill.h"

namespace {

// A year typed with two digits lands within 80 years before and 19 after
// the year it is typed in.
TEST(DetailDate, TwoDigitYearsFallInTheWindowAroundThisYear) {
  struct Case {
    int thisYear;
    const char* typed;
    short filed;  // years since 1900
  };
  const Case cases[] = {
      {2027, "1/2/00", 100}, {2027, "1/2/27", 127}, {2027, "1/2/46", 146},
      {2027, "1/2/47", 47},  {2027, "1/2/93", 93},  {2027, "1/2/99", 99},
      {2027, "1/2/7", 107},  {2027, "1/2/1927", 27}, {2027, "1/2/2093", 193},
      {2027, "1/2/150", 150},  // three digits: years since 1900, as typed
      {2027, "1/2/x", 0},      // no digits: no year known
      {1993, "1/2/93", 93},  {1993, "1/2/12", 112}, {1993, "1/2/13", 13},
      {2050, "1/2/69", 169}, {2050, "1/2/70", 70},  {2000, "1/2/00", 100},
      {2000, "1/2/20", 20},  {2000, "1/2/19", 119},
  };
  for (const Case& c : cases) {
    short month = -1, day = -1, year = -1;
    ParseDetailDate(c.typed, &month, &day, &year, c.thisYear);
    EXPECT_EQ(year, c.filed) << c.typed << " in " << c.thisYear;
    EXPECT_EQ(month, 1) << c.typed;
    EXPECT_EQ(day, 2) << c.typed;
  }
}

// What the dialog pre-fills reads back to the year it came from, in two
// digits where the window gives them back.
TEST(DetailDate, APrefilledYearReadsBackAsTheSameYear) {
  struct Case {
    short year;
    const char* shown;
  };
  const Case cases[] = {{93, "3/5/93"},     {47, "3/5/47"},   {46, "3/5/1946"},
                        {0, "3/5/1900"},    {100, "3/5/2000"}, {127, "3/5/2027"},
                        {255, "3/5/2155"}};
  for (const Case& c : cases) {
    char text[40];
    FormatDetailDate(3, 5, c.year, text, sizeof text, 2027);
    EXPECT_EQ(std::string(text), c.shown);
    short month = 0, day = 0, year = -1;
    ParseDetailDate(text, &month, &day, &year, 2027);
    EXPECT_EQ(year, c.year) << text;
  }
}

}  // namespace
