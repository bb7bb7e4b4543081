#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

bool g_scratchNamesOnly = false;

// Scratch names in use, for the signal handler: plain arrays, so that the
// handler touches nothing that could be half updated.
constexpr int kSlots = 8;
constexpr size_t kNameRoom = 4096;
struct Slot {
  volatile sig_atomic_t fd = -1;
  char name[kNameRoom] = {};
};
Slot g_slots[kSlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kEndingSignals)];
bool g_guarding[std::size(kEndingSignals)];
int g_guarded = 0;  // slots in use

void DropScratchNamesAndEnd(int signal) {
  for (Slot& s : g_slots) {
    if (s.fd >= 0) unlink(s.name);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Signals the program ignores or handles itself are left to it.
void Guard() {
  if (g_guarded++ > 0) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction now {};
    sigaction(kEndingSignals[i], nullptr, &now);
    g_guarding[i] = now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO);
    if (!g_guarding[i]) continue;
    struct sigaction drop {};
    drop.sa_handler = DropScratchNamesAndEnd;
    sigemptyset(&drop.sa_mask);
    sigaction(kEndingSignals[i], &drop, &g_previous[i]);
  }
}

void Unguard() {
  if (--g_guarded > 0) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (g_guarding[i]) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    g_guarding[i] = false;
  }
}

// Holds the ending signals off while a name is made or changed, so that no
// name is left that the handler does not know of.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &previous_);
  }
  ~SignalsHeld() {
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

Slot* SlotOf(int fd) {
  for (Slot& s : g_slots) {
    if (s.fd == fd) return &s;
  }
  return nullptr;
}

void Release(Slot* slot) {
  slot->fd = -1;
  slot->name[0] = '\0';
  Unguard();
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The new name on the disk too, not only the file's bytes. A directory that
// cannot be synced (some file systems refuse) still holds the name.
void SyncDirectoryOf(const std::string& path) {
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

int OpenScratch(const std::string& hostDirectory) {
  std::string name = hostDirectory + "/.kvr-XXXXXX";
  if (name.size() >= kNameRoom) {
    errno = ENAMETOOLONG;
    return -1;
  }
  SignalsHeld held;
  Slot* slot = SlotOf(-1);
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  std::memcpy(slot->name, name.c_str(), name.size() + 1);
  slot->fd = fd;
  Guard();
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

// An unnamed file under the name target, never over another file.
bool LinkByDescriptor(int fd, const std::string& target) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, the descriptor itself (which needs more privilege).
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return false;
  return linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

// A scratch file under the name target, never over another file.
bool RenameNoReplace(const char* from, const std::string& target) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link, then the scratch name goes.
  if (link(from, target.c_str()) != 0) return false;
  unlink(from);
  return true;
}

}  // namespace

namespace kvr::io {

int OpenUnnamed(const std::string& hostDirectory) {
  if (!g_scratchNamesOnly) {
    const int fd = open(hostDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  }
  return OpenScratch(hostDirectory);
}

bool LinkUnnamed(int fd, const std::string& hostTarget) {
  bool linked = false;
  {
    SignalsHeld held;
    Slot* slot = SlotOf(fd);
    if (slot == nullptr) {
      linked = LinkByDescriptor(fd, hostTarget);
    } else if (RenameNoReplace(slot->name, hostTarget)) {
      Release(slot);
      linked = true;
    }
  }
  if (linked) SyncDirectoryOf(hostTarget);
  return linked;
}

bool LinkUnnamedReplacing(int fd, const std::string& hostTarget) {
  SignalsHeld held;
  bool linked = false;
  if (Slot* slot = SlotOf(fd)) {
    linked = rename(slot->name, hostTarget.c_str()) == 0;
    if (linked) Release(slot);
  } else if (LinkByDescriptor(fd, hostTarget)) {
    linked = true;
  } else if (errno == EEXIST) {
    // Linux links an unnamed file under a free name only: link it under a
    // hidden one, then rename that over the target.
    const std::string directory = DirectoryOf(hostTarget);
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      timespec now {};
      clock_gettime(CLOCK_MONOTONIC, &now);
      char suffix[48];
      std::snprintf(suffix, sizeof suffix, "/.kvr-%d-%ld-%d", static_cast<int>(getpid()), now.tv_nsec, attempt);
      const std::string hidden = directory + suffix;
      if (!LinkByDescriptor(fd, hidden)) {
        if (errno == EEXIST) continue;
        break;
      }
      linked = rename(hidden.c_str(), hostTarget.c_str()) == 0;
      if (!linked) {
        const int saved = errno;
        unlink(hidden.c_str());
        errno = saved;
        break;
      }
    }
  }
  if (linked) SyncDirectoryOf(hostTarget);
  return linked;
}

void CloseUnnamed(int fd) {
  if (fd < 0) return;
  {
    SignalsHeld held;
    if (Slot* slot = SlotOf(fd)) {
      unlink(slot->name);
      Release(slot);
    }
  }
  close(fd);
}

std::string UnnamedPath(int fd) {
  if (const Slot* slot = SlotOf(fd)) return slot->name;
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace kvr::io

namespace kvr::io_faults {
void UseScratchNames(bool on) { g_scratchNamesOnly = on; }
}  // namespace kvr::io_faults
