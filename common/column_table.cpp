#include "common/column_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "store/document_list.h"

int BuildHeadingLine(WORD settings, char* out, size_t room) {
  size_t used = 0;
  int width = 0;
  out[0] = '\0';
  for (const Column& column : kColumns) {
    if ((settings & column.bit) == 0) continue;
    const int n = std::snprintf(out + used, room - used, "%s", column.heading);
    if (n > 0) used += std::min(static_cast<size_t>(n), room - used - 1);
    width += column.width;
  }
  return width;
}

int FormatDocumentDate(int month, int day, int year, bool column, char* out, size_t room) {
  // Two digits from 2000 on, so that every line keeps the width of its heading.
  const bool late = year >= 100;
  const char* format = column ? (late ? " %2i/%2i/%02i" : " %2i/%2i/%2i") : (late ? "%i/%i/%02i" : "%i/%i/%i");
  return std::snprintf(out, room, format, month, day, late ? year % 100 : year);
}

int FormatColumnValue(const DocumentRecord& r, int column, char* out, size_t room) {
  switch (column) {
    case 0: return std::snprintf(out, room, "%8u", static_cast<unsigned>(r.documentId));
    case 1: return std::snprintf(out, room, " %12s", r.storedName);
    case 2: return std::snprintf(out, room, " %10li", static_cast<long>(r.size));
    case 3: return FormatDocumentDate(r.month, r.day, r.year, true, out, room);
    case 4: return std::snprintf(out, room, " %-20s", r.to);
    case 5: return std::snprintf(out, room, " %-20s", r.from);
    case 6: return std::snprintf(out, room, " %-40s", r.subject);
    default:
      if (room > 0) out[0] = '\0';
      return 0;
  }
}

void BuildIndexLine(const DocumentRecord& r, WORD settings, char* out, size_t room) {
  size_t used = 0;
  out[0] = '\0';
  for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
    if ((settings & kColumns[column].bit) == 0) continue;
    const int n = FormatColumnValue(r, column, out + used, room - used);
    if (n > 0) used += std::min(static_cast<size_t>(n), room - used - 1);
  }
}
