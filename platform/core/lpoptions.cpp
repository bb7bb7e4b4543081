/*
 * Finds the default print destination by scanning lpoptions text for a Default line, in the user's
 * file first and then in the server-wide one. An empty string means no default at each step, which
 * is what sends the search on.
 */
#include "platform/lpoptions.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvr::printing {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// At most this much of a file is read: lpoptions files are a few lines.
constexpr std::streamsize kFileRoom = 1 << 20;

std::string DefaultInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text(static_cast<size_t>(kFileRoom), '\0');
  in.read(text.data(), kFileRoom);
  // A short read leaves zero filler behind the bytes that gcount reports, so it is cut off.
  text.resize(static_cast<size_t>(in.gcount()));
  return LpoptionsDefault(text);
}

}  // namespace

std::string LpoptionsDefault(std::string_view text) {
  constexpr std::string_view kKeyword = "Default";
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Advanced before the checks, or continue would repeat this line forever.
    start = end + 1;
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    // The size test keeps the index in range; the blank test rejects "Defaults x".
    if (line.size() <= kKeyword.size() || !Blank(line[kKeyword.size()]) ||
        strncasecmp(line.data(), kKeyword.data(), kKeyword.size()) != 0)
      continue;
    line.remove_prefix(kKeyword.size());
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    size_t length = 0;
    while (length < line.size() && !Blank(line[length]) && line[length] != '\0') ++length;
    // "Default lab/draft sides=one" gives "lab/draft"; without a name the scan goes on.
    if (length > 0) return std::string(line.substr(0, length));
  }
  return "";
}

std::string ChosenLpoptionsDefault() {
  if (const char* home = std::getenv("HOME"); home && *home) {
    if (std::string chosen = DefaultInFile(std::string(home) + "/.cups/lpoptions"); !chosen.empty()) return chosen;
  }
  const char* root = std::getenv("CUPS_SERVERROOT");
  return DefaultInFile(std::string(root && *root ? root : "/etc/cups") + "/lpoptions");
}

}  // namespace kvr::printing
