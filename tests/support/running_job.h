// A look at the files a running program holds open, so that a test can
// signal it while it works on one.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvr::testing {

// True while the process holds open a file under directory other than
// except: one with a name, or an unnamed one made there ("DIR/#123 (deleted)").
inline bool HoldsFileUnder(pid_t pid, const std::string& directory, const std::string& except = "") {
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string to = std::filesystem::read_symlink(e.path(), error).string();
    if (to.rfind(directory + "/", 0) == 0 && to != except) return true;
  }
  return false;
}

}  // namespace kvr::testing
