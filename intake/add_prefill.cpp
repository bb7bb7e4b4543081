#include "intake/add_prefill.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos.h"
#include "platform/unicode_text.h"
#include "store/add_document.h"

namespace {

// The fields of a document of today's formats, when it has any of its own.
// False when no reader takes it.
bool TakeDocumentFields(FILE* stream, PrefillResult& result, AddRequest& request) {
  kvr::documents::Document document;
  if (!kvr::documents::ReadDocumentAt(stream, 0, static_cast<size_t>(result.length), false, &document)) return false;
  if (document.to.empty() && document.from.empty() && document.subject.empty()) return true;
  std::snprintf(request.to, kToRoom, "%.*s", kToWidth, document.to.c_str());
  std::snprintf(request.from, kFromRoom, "%.*s", kFromWidth, document.from.c_str());
  std::snprintf(request.subject, kSubjectRoom, "%.*s", kSubjectWidth, document.subject.c_str());
  result.document = document.kind;
  if (document.dated) {
    result.dated = true;
    result.month = document.month;
    result.day = document.day;
    result.year = document.year;
  }
  return true;
}

// Whether the whole file is a UTF-8 text (no larger than View and Find take one).
bool IsUtf8TextFile(FILE* stream, long length) {
  if (length <= 0 || static_cast<unsigned long>(length) > kvr::text::kMaxUtf8TextBytes) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  if (std::fseek(stream, 0L, SEEK_SET) != 0 || std::fread(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    return false;
  }
  return kvr::text::IsUtf8Text(bytes.data(), bytes.size());
}

}  // namespace

PrefillResult PrefillAddRequest(const char* fullPath, AddRequest& request) {
  PrefillResult result;
  request.to[0] = request.from[0] = request.subject[0] = '\0';
  FILE* stream = kvr::dos::OpenStream(fullPath, "rb");
  if (stream == nullptr) return result;
  result.opened = true;
  result.reader = ExtractFields(stream, fullPath, request.to, request.from, request.subject);
  result.length = kvr::dos::FileLength(fullPath);
  const bool text = result.reader != ExtractReader::Word;
  const bool taken = result.reader == ExtractReader::PlainText && result.length > 0 && TakeDocumentFields(stream, result, request);
  // A UTF-8 text: the same lines read again, each value in Windows-1252.
  if (text && !taken && IsUtf8TextFile(stream, result.length)) {
    request.to[0] = request.from[0] = request.subject[0] = '\0';
    ScanUtf8HeaderLines(stream, result.reader == ExtractReader::MarkedText, request.to, request.from, request.subject);
  }
  result.stamped = TakeFileDate(fullPath, request);
  if (!result.stamped) request.to[0] = request.from[0] = request.subject[0] = '\0';
  result.closeFailed = std::fclose(stream) != 0;
  return result;
}

bool TakeFileDate(const char* fullPath, AddRequest& request) {
  std::tm stamp{};
  if (!kvr::dos::FileTime(fullPath, &stamp)) return false;
  request.day = static_cast<short>(stamp.tm_mday);
  request.month = static_cast<short>(stamp.tm_mon + 1);
  request.year = static_cast<short>(stamp.tm_year);
  return true;
}

namespace {

constexpr int kCalendarYears = 1900;

// A decimal number as the C library reads one: blanks, a sign, digits.
// *digits tells whether it held any.
short ReadNumber(const char* text, size_t length, bool* digits = nullptr) {
  char part[32];
  const size_t n = length < sizeof part - 1 ? length : sizeof part - 1;
  std::memcpy(part, text, n);
  part[n] = '\0';
  char* end = nullptr;
  const long value = std::strtol(part, &end, 10);
  if (digits != nullptr) *digits = end != part;
  return static_cast<short>(value);
}

constexpr int kYearsBefore = 80;  // the two-digit window: 80 years back, 19 ahead

}  // namespace

int ThisYear(std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 2000;
  return local.tm_year + kCalendarYears;
}

int WindowedYear(int twoDigits, int thisYear) {
  const int first = thisYear - kYearsBefore;
  const int year = first - first % 100 + twoDigits;
  return year < first ? year + 100 : year;
}

void ParseDetailDate(const char* text, short* month, short* day, short* year, int thisYear) {
  const char* p = text;
  while (*p == '/') ++p;
  const char* slash = std::strchr(p, '/');
  *month = ReadNumber(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
  *day = *year = 0;
  if (slash == nullptr) return;
  p = slash;
  while (*p == '/') ++p;
  slash = std::strchr(p, '/');
  *day = ReadNumber(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
  if (slash == nullptr) return;
  bool digits = false;
  *year = ReadNumber(slash + 1, std::strlen(slash + 1), &digits);
  // Two digits are read as a user of today means them: 27 is 2027, not 1927.
  if (digits && *year >= 0 && *year < 100) *year = static_cast<short>(WindowedYear(*year, thisYear));
  // The folder keeps the year in one byte: 1993 as typed would be stored as 201.
  if (*year >= kCalendarYears) *year = static_cast<short>(*year - kCalendarYears);
}

bool IsCalendarDate(int month, int day, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 0 || year > 255 || month < 1 || month > 12 || day < 1) return false;
  const int y = year + kCalendarYears;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsFilableDate(short month, short day, short year) {
  if (month < 0 || month > 12 || day < 0 || day > 31 || year < 0 || year > 255) return false;
  if (month == 0 || day == 0) return true;
  return IsCalendarDate(month, day, year == 0 ? 100 : year);  // year unknown: 2000 had a 29 February
}

void FormatDetailDate(short month, short day, short year, char* out, size_t room, int thisYear) {
  const bool twoDigits = year >= 0 && year < 100 && WindowedYear(year, thisYear) == year + kCalendarYears;
  const int shown = twoDigits ? year : year + kCalendarYears;
  std::snprintf(out, room, "%d/%d/%d", month, day, shown);
}
