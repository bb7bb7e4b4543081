// What kvr add and kvr scan share: the field options and the filing of
// sources into the open folder.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "store/add_document.h"

// The help lines of the options TakeFieldOptions reads, for a command's help.
#define KVR_FIELD_OPTIONS_HELP \
  "  --to TEXT          the To field\n" \
  "  --from TEXT        the From field\n" \
  "  --subject TEXT     the Subject field\n" \
  "  --date M/D/Y       the date: month, day and year; the year as 1993, or as\n" \
  "                     two digits within 80 years before and 19 after this\n" \
  "                     year (93 is 1993, 27 is 2027)\n"

namespace kvr::cli {

// --to, --from, --subject and --date, checked; what is not given stays null
// (undated) and comes from the document.
struct FieldOptions {
  const std::string* to = nullptr;
  const std::string* from = nullptr;
  const std::string* subject = nullptr;
  bool dated = false;
  short month = 0, day = 0, year = 0;
};

// The options' values; an exit status when one is wrong (reported).
std::optional<int> TakeFieldOptions(const Args& args, FieldOptions* fields);

// Files the sources into the open folder in one run, each with its fields
// pre-filled unless the options give them all, says "Filed NAME as document
// ID" for each and reads their texts so that the first search finds them
// (with a count on standard error when it is a terminal). AddDocuments' result.
int FileSources(const std::vector<AddRequest>& sources, const FieldOptions& fields);

}  // namespace kvr::cli
