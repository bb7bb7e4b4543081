#include "private_temp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvr::testing {
namespace {

namespace fs = std::filesystem;

// What the process itself keeps, not what its tests made.
constexpr const char* kRuntime = "runtime";
constexpr const char* kSuite = "suite";
constexpr const char* kCache = "cache";  // $XDG_CACHE_HOME: kept texts may stay to the end

// Removes the directory when the process ends, tests run or not (listing
// the tests at build time runs main too).
struct Remover {
  fs::path dir;
  ~Remover() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};
Remover g_remover;

class LeftoverCheck : public ::testing::Environment {
 public:
  explicit LeftoverCheck(fs::path dir) : dir_(std::move(dir)) {}
  void TearDown() override {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_, error)) {
      const std::string name = entry.path().filename().string();
      if (name == kRuntime || name == kSuite || name == kCache) continue;
      ADD_FAILURE() << "left in the temporary directory: " << name;
    }
  }

 private:
  fs::path dir_;
};

}  // namespace

std::string UsePrivateTempDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kvr-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("kvr tests: no private temporary directory");
    std::exit(1);
  }
  const fs::path dir = pattern;
  g_remover.dir = dir;
  const fs::path runtime = dir / kRuntime;
  const fs::path suite = dir / kSuite;
  if (mkdir(runtime.c_str(), 0700) != 0 || mkdir(suite.c_str(), 0700) != 0) {
    std::perror("kvr tests: no private runtime directory");
    std::exit(1);
  }
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The host's mounted disks would take drive letters from D: on: a test sees
  // no mount table unless it gives one (KVR_MOUNTINFO, MountTableOverride).
  setenv("KVR_MOUNTINFO", "/dev/null", 1);
  setenv("XDG_CACHE_HOME", (dir / kCache).c_str(), 1);
  ::testing::AddGlobalTestEnvironment(new LeftoverCheck(dir));
  return suite.string();
}

}  // namespace kvr::testing
