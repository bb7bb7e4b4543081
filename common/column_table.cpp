#include "common/column_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

void BuildIndexLine(const DocumentRecord& r, WORD settings, char* out, size_t room) {
  size_t used = 0;
  out[0] = '\0';
  auto append = [&](int n) {
    if (n > 0) used += std::min(static_cast<size_t>(n), room - used - 1);
  };
  if (settings & 0x0001) append(std::snprintf(out + used, room - used, "%8u", static_cast<unsigned>(r.documentId)));
  if (settings & 0x0002) append(std::snprintf(out + used, room - used, " %12s", r.storedName));
  if (settings & 0x0004) append(std::snprintf(out + used, room - used, " %10li", static_cast<long>(r.size)));
  if (settings & 0x0008) {
    append(FormatDocumentDate(r.month, r.day, r.year, true, out + used, room - used));
  }
  if (settings & 0x0010) append(std::snprintf(out + used, room - used, " %-20s", r.to));
  if (settings & 0x0020) append(std::snprintf(out + used, room - used, " %-20s", r.from));
  if (settings & 0x0040) append(std::snprintf(out + used, room - used, " %-40s", r.subject));
}
