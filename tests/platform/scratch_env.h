// A private directory and environment for one test: the profile, the drive
// mappings and the current directory all live under it and are put back after.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kvr::scratch {

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh directory (canonical, so host paths compare as the kernel reports
// them), with the profile inside it and the current directory restored at the end.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvr_platform_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = std::filesystem::canonical(pattern);
    oldCwd_ = std::filesystem::current_path();
    profileEnv_.emplace("KVR_PROFILE", ProfilePath().c_str());
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    profileEnv_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path ProfilePath() const { return root_ / "win.ini"; }
  std::string Under(const std::string& relative) const { return (root_ / relative).string(); }
  void WriteProfile(const std::string& text) { WriteWholeFile(ProfilePath(), text); }
  std::string ProfileText() const { return ReadWholeFile(ProfilePath()); }

  std::filesystem::path root_;

 private:
  std::filesystem::path oldCwd_;
  std::optional<ScopedEnv> profileEnv_;
};

}  // namespace kvr::scratch
