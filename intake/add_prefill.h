// Pre-filling the AddRequest from the document, as the details dialog does
// before it shows: the field extraction and the file's time stamp.
#pragma once
#include <cstddef>
#include <ctime>

#include "documents/document_reader.h"
#include "intake/field_extraction.h"

struct AddRequest;

struct PrefillResult {
  bool opened = false;       // the source could be opened (else nothing was filled)
  bool stamped = false;      // its time stamp was read into the date
  ExtractReader reader = ExtractReader::PlainText;
  long length = -1;          // the file's length in bytes
  bool closeFailed = false;
  // A document of today's formats whose own fields took the place of what
  // the plain text reader found (reader stays PlainText: the dialog waits).
  kvr::documents::DocumentKind document = kvr::documents::DocumentKind::None;
  // A mail's Date header, for the details dialog; the request keeps the
  // file's time stamp.
  bool dated = false;
  short month = 0, day = 0, year = 0;
};

// Empties To, From and Subject, then fills them and the date from the file at
// fullPath (a DOS name). When the time stamp cannot be read, the date and the
// three fields are left empty. Where the plain text reader ran, a PDF, .docx,
// .odt, RTF or MIME mail gives its own title, author and subject (a mail its
// To, From and Subject) instead, cut to the fields' widths, if it has any.
PrefillResult PrefillAddRequest(const char* fullPath, AddRequest& request);

// Sets the request's date from the file's last-modified time (local date
// fields); false, date unchanged, when the time stamp cannot be read.
bool TakeFileDate(const char* fullPath, AddRequest& request);

// The local calendar year at `now`.
int ThisYear(std::time_t now);

// The calendar year a year written with two digits (0 to 99) stands for: the
// one ending in them that lies from 80 years before thisYear to 19 after it
// (in 2027: 47 is 1947, 46 is 2046, 27 is 2027).
int WindowedYear(int twoDigits, int thisYear);

// The date as the details dialog reads it back: "month/day/year", each part a
// decimal number (leading blanks and a sign allowed), a missing part 0. A year
// of 0 to 99 is read through WindowedYear; one of 1900 or more is a calendar
// year (1993 gives 93, 2026 gives 126); one between is taken as years since
// 1900, as typed. A year part without digits gives 0, a year not known.
void ParseDetailDate(const char* text, short* month, short* day, short* year, int thisYear);

// A real calendar date, the year counted from 1900 up to 255 (what the
// folder's year byte carries).
bool IsCalendarDate(int month, int day, int year);
// A date the details dialog may file: a calendar date, where a part left out
// (read as 0) stands for one not known; a month 0 or a year 0 lets any day up
// to 31, or 29 in February, stand.
bool IsFilableDate(short month, short day, short year);

// The date as the details dialog shows it, "%d/%d/%d" of month, day and year
// (3/5/93); a year from 2000 on, or one that two digits would not give back in
// thisYear's window (1920 in 2027), with all four digits (12/22/2026), so
// that reading it back gives the same year. out holds room bytes.
void FormatDetailDate(short month, short day, short year, char* out, size_t room, int thisYear);
