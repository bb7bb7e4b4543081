/*
 * Keeps strings by number in one table for the whole process: RegisterString fills it or replaces
 * an entry, and LoadString copies one out, cut to the caller's buffer.
 */
#include "platform/strings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {
std::map<UINT, std::string>& Table() {
  static std::map<UINT, std::string> table;
  return table;
}
}  // namespace

int LoadString(HINSTANCE, UINT id, LPSTR out, int size) {
  if (out == nullptr || size <= 0) return 0;
  const auto found = Table().find(id);
  if (found == Table().end()) {
    out[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator: with size 4, "Hello" becomes "Hel" and 3 is returned.
  const size_t n = std::min(found->second.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, found->second.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

namespace kvr::ui {
void RegisterString(UINT id, LPCSTR text) { Table()[id] = text ? text : ""; }
}  // namespace kvr::ui
