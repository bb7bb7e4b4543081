// Find's text test as its rules state it, one byte at a time: runs of at most
// 255 printable characters (20h..7Eh), a line feed ends one, every other byte
// is skipped, a full run hands its last character on as the first of the next;
// each run is folded (A to Z only) unless the case is matched, and searched on
// its own. The block scan is held to this by its tests and its fuzz target.
#pragma once
#include <string>

namespace kvr::retrieve::rules {

inline std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

inline bool RunByRun(const std::string& text, const std::string& typedText, bool matchCase) {
  const std::string typed = typedText.c_str();  // typed text ends at a NUL
  const std::string pattern = matchCase ? typed : Folded(typed);
  std::string run;
  auto holds = [&] { return (matchCase ? run : Folded(run)).find(pattern) != std::string::npos; };
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x0A) {
      if (holds()) return true;
      run.clear();
    } else if (b >= 0x20 && b <= 0x7E) {
      run.push_back(c);
      if (run.size() == 255) {
        if (holds()) return true;
        run.assign(1, c);
      }
    }
  }
  return holds();
}

}  // namespace kvr::retrieve::rules
