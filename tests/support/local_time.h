// A moment of local time, as the program stamps and reads dates: for a clock a
// test fixes and for the times it puts on files.
#pragma once
#include <ctime>

namespace kvr::testing {

inline std::time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;  // whatever daylight saving that day has
  return std::mktime(&t);
}

}  // namespace kvr::testing
