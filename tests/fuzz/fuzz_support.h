// Shared pieces of the fuzz targets: a scratch directory of their own (under
// $KVR_FUZZ_TMP when the runner gives one, removed at exit), the profile inside
// it, and message boxes recorded instead of printed.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace kvr::fuzz {

// Ends the run at once on a broken rule, so that libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition)                                                         \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  kvr::test::MessageBoxRecorder& boxes() { return *boxes_; }

  static void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_REQUIRE(f != nullptr);
    FUZZ_REQUIRE(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_REQUIRE(std::fclose(f) == 0);
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
  }

 private:
  Scratch() {
    const char* base = std::getenv("KVR_FUZZ_TMP");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kvr-fuzz-XXXXXX";
    FUZZ_REQUIRE(mkdtemp(pattern.data()) != nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
    setenv("KVR_PROFILE", Path("win.ini").c_str(), 1);
    FUZZ_REQUIRE(chdir(dir_.c_str()) == 0);
    boxes_ = std::make_unique<kvr::test::MessageBoxRecorder>();
    // Runs after this object is gone: it keeps a copy of its own.
    static const std::string* forExit = new std::string(dir_);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*forExit, ignored);
    });
  }
  std::string dir_;
  std::unique_ptr<kvr::test::MessageBoxRecorder> boxes_;
};

}  // namespace kvr::fuzz
