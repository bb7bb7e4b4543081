// The one definition of the index columns: the list window, the search results,
// the view heading, the printout and `kvr list` all build their lines here.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct DocumentRecord;

struct Column {
  WORD bit;             // settings word bit that enables it
  const char* heading;  // heading text, exactly the column's width
  int width;
};

inline constexpr Column kColumns[] = {
    {0x0001, "      ID", 8},
    {0x0002, "       Name  ", 13},
    {0x0004, "     Size  ", 11},
    {0x0008, "   Date  ", 9},
    {0x0010, "        To           ", 21},
    {0x0020, "         From        ", 21},
    {0x0040, "                Subject                  ", 41},
};

// Longest heading or index line with every column (the ID and size columns'
// widest values, and dates whose month, day or year was typed out of range,
// widen it a little).
inline constexpr size_t kLineRoom = 160;

// The heading line of the enabled columns; returns the line width (0..124).
int BuildHeadingLine(WORD settings, char* out, size_t room);
// A document date, month/day/year, as the program shows it: a year from 2000
// on as its last two digits (12/22/26), the 1900s as they always were (3/5/93).
// column gives the date column's padded form " %2i/%2i/%2i". Returns what
// snprintf returns.
int FormatDocumentDate(int month, int day, int year, bool column, char* out, size_t room);
// One column's value (an index into kColumns) as the index line shows it,
// padded to its width; returns what snprintf returns.
int FormatColumnValue(const DocumentRecord& record, int column, char* out, size_t room);
// The index line of one record: the enabled columns' values in table order.
void BuildIndexLine(const DocumentRecord& record, WORD settings, char* out, size_t room);
