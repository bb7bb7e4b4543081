// A file system with room for little, for the tests of a full disk: a tmpfs
// of the given size mounted at a new directory while the object lives. Only
// root may mount; Mounted() says whether it could, and the test then skips.
#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kvr::testing {

class SmallTmpfs {
 public:
  SmallTmpfs(std::string directory, const std::string& size) : directory_(std::move(directory)) {
    std::error_code error;
    std::filesystem::create_directory(directory_, error);
    const std::string options = "size=" + size;
    mounted_ = geteuid() == 0 && mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string directory_;
  bool mounted_ = false;
};

}  // namespace kvr::testing
