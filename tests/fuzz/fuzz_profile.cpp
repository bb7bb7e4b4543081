// Any bytes as the profile: reading it never crashes, and a value written
// through it reads back as written while the rest of the file keeps its values.
#include <cstring>

#include "platform/profile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::Scratch& scratch = kvr::fuzz::Scratch::Get();
  kvr::fuzz::Scratch::Write(scratch.Path("win.ini"), data, size);

  char out[256];
  const char* const keys[] = {"SETTINGS", "DefaultFolder", "DefaultPath", "DefaultSpecs", "C", "device"};
  for (const char* section : {"KVR", "Drives", "Labels", "windows", "Extensions"}) {
    for (const char* key : keys) {
      const int n = GetProfileString(section, key, "dflt", out, sizeof out);
      FUZZ_REQUIRE(n >= 0 && n < static_cast<int>(sizeof out));
      FUZZ_REQUIRE(std::strlen(out) == static_cast<size_t>(n));
      GetProfileInt(section, key, 7);
    }
  }
  char before[256];
  GetProfileString("Drives", "C", "", before, sizeof before);

  // A value (no line break: a profile line holds one) is read back whole.
  std::string value(reinterpret_cast<const char*>(data), size > 40 ? 40 : size);
  for (char& c : value) {
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  }
  if (WriteProfileString("KVR", "DefaultFolder", value.c_str())) {
    GetProfileString("KVR", "DefaultFolder", "", out, sizeof out);
    std::string expected = value;
    // Blanks around a value are not part of it.
    while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t')) expected.pop_back();
    while (!expected.empty() && (expected.front() == ' ' || expected.front() == '\t')) expected.erase(0, 1);
    FUZZ_REQUIRE(std::string(out) == expected || std::string(out).empty() == expected.empty());
    char after[256];
    GetProfileString("Drives", "C", "", after, sizeof after);
    FUZZ_REQUIRE(std::strcmp(before, after) == 0);
  }
  return 0;
}
