// Any bytes as an lpoptions file. The default it names is one word that
// follows a "Default" at the start of a line of the text, or nothing when no
// such line names one.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/lpoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string chosen = kvr::printing::LpoptionsDefault(text);
  if (chosen.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) std::abort();
  if (chosen.empty()) return 0;
  // It stands in the text after the keyword and blanks on some line.
  bool found = false;
  for (size_t at = text.find(chosen); at != std::string::npos && !found; at = text.find(chosen, at + 1)) {
    size_t before = at;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\r')) --before;
    if (before == at || before < 7 || strncasecmp(text.c_str() + before - 7, "Default", 7) != 0) continue;
    size_t lineStart = before - 7;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t' || text[lineStart - 1] == '\r'))
      --lineStart;
    found = lineStart == 0 || text[lineStart - 1] == '\n';
  }
  if (!found) std::abort();
  return 0;
}
