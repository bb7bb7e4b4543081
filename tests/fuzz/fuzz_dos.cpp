// Any bytes as a drive table and a name. Every DOS name stays inside the
// directory of its drive; every host path the DOS view accepts comes back
// unchanged from its DOS form (or, naming no entry, as the entry that differs
// from it only in case); what it refuses it refuses with its message.
#include <sys/stat.h>

#include <cstring>

#include "platform/dos.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool Inside(const std::string& host, const std::string& dir) {
  if (dir == "/") return !host.empty() && host[0] == '/';
  return host == dir || (host.size() > dir.size() && host.compare(0, dir.size(), dir) == 0 && host[dir.size()] == '/');
}

// A host path as the kernel would resolve it by name: no empty, "." or ".."
// components, no trailing slash.
bool Normal(const std::string& host) {
  if (host.empty() || host[0] != '/') return false;
  if (host == "/") return true;
  if (host.back() == '/') return false;
  size_t start = 1;
  while (start <= host.size()) {
    const size_t end = std::min(host.find('/', start), host.size());
    const std::string part = host.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::Scratch& scratch = kvr::fuzz::Scratch::Get();
  // First line: where D: lies (under the scratch directory); the rest: a name.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string dRest = cut == std::string::npos ? std::string() : input.substr(0, cut);
  const std::string name = cut == std::string::npos ? input : input.substr(cut + 1);
  if (name.find('\0') != std::string::npos || dRest.find_first_of(std::string("\r\0", 2)) != std::string::npos) return 0;
  const std::string profile = "[Drives]\nA=/media/ann/ARCHIVE1\nD=" + scratch.dir() + "/" + dRest + "\n";
  kvr::fuzz::Scratch::Write(scratch.Path("win.ini"), reinterpret_cast<const uint8_t*>(profile.data()), profile.size());

  // A DOS name never leaves its drive's directory.
  for (const char drive : {'A', 'C', 'D'}) {
    const std::string dos = std::string(1, drive) + ":" + name;
    const std::string host = kvr::dos::ToHost(dos.c_str());
    const std::string dir = kvr::dos::DriveDirectory(drive);
    if (!host.empty()) FUZZ_REQUIRE(Inside(host, dir));
  }

  // From the host and back.
  for (const std::string& outside : {name, "/" + name, scratch.dir() + "/" + name}) {
    const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(outside, 260);
    if (taken.refusal != kvr::dos::Refusal::None) {
      FUZZ_REQUIRE(taken.dos.empty());
      FUZZ_REQUIRE(taken.message.size() > outside.size() && taken.message[0] == '?');
      FUZZ_REQUIRE(taken.message.compare(taken.message.size() - outside.size(), outside.size(), outside) == 0);
      continue;
    }
    FUZZ_REQUIRE(!taken.dos.empty() && taken.dos.size() < 260);
    FUZZ_REQUIRE(kvr::dos::HostNameCarried(outside) || kvr::dos::HasDriveLetter(outside.c_str()));
    if (!Normal(outside)) continue;
    // DOS names have no case: a path that names no entry may come back as the
    // entry that differs from it only in case.
    const std::string back = kvr::dos::ToHost(taken.dos.c_str());
    struct stat st;
    if (lstat(outside.c_str(), &st) == 0) {
      FUZZ_REQUIRE(back == outside);
    } else {
      FUZZ_REQUIRE(back.empty() || (back.size() == outside.size() && kvr::dos::SameDosName(back, outside)));
    }
  }
  return 0;
}
