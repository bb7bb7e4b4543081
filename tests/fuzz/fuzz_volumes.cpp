// Any bytes as the kernel's mount table. The reader keeps only real file
// systems with a mount point; the letters it gives go to external volumes
// only, from D: on, never twice, never over a letter the profile maps, and
// the same table asked again gives the same letters.
#include <algorithm>
#include <array>
#include <string>

#include "platform/dos.h"
#include "platform/volumes.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::Scratch& scratch = kvr::fuzz::Scratch::Get();
  static const bool once = [&] {
    // The links of the scratch directory only: the host's disks stay out.
    std::filesystem::create_directories(scratch.Path("by-label"));
    setenv("KVR_MOUNTINFO", scratch.Path("mountinfo").c_str(), 1);
    setenv("KVR_BY_LABEL_DIR", scratch.Path("by-label").c_str(), 1);
    setenv("KVR_BY_UUID_DIR", scratch.Path("by-label").c_str(), 1);
    return true;
  }();
  (void)once;
  kvr::fuzz::Scratch::Write(scratch.Path("mountinfo"), data, size);
  kvr::volumes::ForgetVolumeLetters();

  for (const auto& v : kvr::volumes::MountTable()) FUZZ_REQUIRE(!v.mountPoint.empty());
  const auto external = kvr::volumes::ExternalVolumes();
  for (const auto& v : external) FUZZ_REQUIRE(kvr::volumes::IsExternal(v) && v.mountPoint != "/");

  std::array<std::string, 26> drives{};
  drives['A' - 'A'] = "/media/ann/ARCHIVE1";
  drives['C' - 'A'] = "/";
  drives['E' - 'A'] = "/srv/docs";
  const std::array<std::string, 26> mapped = drives;
  kvr::volumes::AddVolumeDrives(drives);
  for (int i = 0; i < 26; ++i) {
    if (!mapped[i].empty()) {
      FUZZ_REQUIRE(drives[i] == mapped[i]);
      continue;
    }
    if (drives[i].empty()) continue;
    FUZZ_REQUIRE(i >= 'D' - 'A');
    FUZZ_REQUIRE(std::any_of(external.begin(), external.end(),
                             [&](const kvr::volumes::MountedVolume& v) { return v.mountPoint == drives[i]; }));
    FUZZ_REQUIRE(std::count(drives.begin(), drives.end(), drives[i]) == 1);
  }
  std::array<std::string, 26> again = mapped;
  kvr::volumes::AddVolumeDrives(again);
  FUZZ_REQUIRE(again == drives);
  return 0;
}
