#include "platform/volumes.h"

// The libraries' headers give their functions' types; the functions
// themselves are looked up when the volumes are first asked for.
#include <blkid.h>
#include <dirent.h>
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <libmount.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system_library.h"
#include "platform/test_support.h"

namespace kvr::volumes {
namespace {

// libmount and libblkid (and what they load: libselinux, libpcre2) are loaded
// by the first command that reads the mount table, so that the others start
// without them.
#define KVR_MOUNT_ENTRY_POINTS(X)                                                                      \
  X(mnt_new_table) X(mnt_new_iter) X(mnt_table_parse_stream) X(mnt_table_next_fs) X(mnt_fs_get_target) \
  X(mnt_fs_is_pseudofs) X(mnt_fs_get_srcpath) X(mnt_fs_get_source) X(mnt_fs_get_devno) X(mnt_free_iter) \
  X(mnt_unref_table)
#define KVR_BLKID_ENTRY_POINTS(X)                                                                  \
  X(blkid_new_probe_from_filename) X(blkid_probe_enable_superblocks) X(blkid_probe_set_superblocks_flags) \
  X(blkid_do_safeprobe) X(blkid_probe_lookup_value) X(blkid_free_probe)
#define KVR_ENTRY_POINT_MEMBER(name) decltype(&::name) name = nullptr;
#define KVR_FIND_ENTRY_POINT(name) library.Find(#name, &name);

// Null, the reason told once on standard error, when the library or one of
// its entry points is missing.
template <typename Entries>
const Entries* Loaded(const char* soname) {
  static kvr::host::SystemLibrary library(soname);
  static const Entries entries(library);
  if (library.ok()) return &entries;
  static const bool told = [] {
    std::fprintf(stderr, "%s: the mounted volumes cannot be read: %s\n", program_invocation_short_name,
                 library.error().c_str());
    return true;
  }();
  static_cast<void>(told);
  return nullptr;
}

struct MountEntries {
  KVR_MOUNT_ENTRY_POINTS(KVR_ENTRY_POINT_MEMBER)
  explicit MountEntries(kvr::host::SystemLibrary& library) { KVR_MOUNT_ENTRY_POINTS(KVR_FIND_ENTRY_POINT) }
};
struct BlkidEntries {
  KVR_BLKID_ENTRY_POINTS(KVR_ENTRY_POINT_MEMBER)
  explicit BlkidEntries(kvr::host::SystemLibrary& library) { KVR_BLKID_ENTRY_POINTS(KVR_FIND_ENTRY_POINT) }
};

const MountEntries* Libmount() { return Loaded<MountEntries>("libmount.so.1"); }
const BlkidEntries* Libblkid() { return Loaded<BlkidEntries>("libblkid.so.1"); }

const char* EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string Canonical(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string s = real;
  std::free(real);
  return s;
}

std::string ReadAll(const char* path) {
  std::string text;
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

struct Mount {
  MountedVolume volume;
  dev_t devno = 0;
  bool described = false;  // label, UUID looked up
};

// The table parsed from the kernel's text by libmount.
std::vector<Mount> ParseTable(const std::string& text) {
  std::vector<Mount> mounts;
  if (text.empty()) return mounts;
  const MountEntries* const mnt = Libmount();
  if (mnt == nullptr) return mounts;
  FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (stream == nullptr) return mounts;
  libmnt_table* table = mnt->mnt_new_table();
  libmnt_iter* it = mnt->mnt_new_iter(MNT_ITER_FORWARD);
  if (table != nullptr && it != nullptr && mnt->mnt_table_parse_stream(table, stream, "mountinfo") == 0) {
    libmnt_fs* fs = nullptr;
    while (mnt->mnt_table_next_fs(table, it, &fs) == 0) {
      const char* target = mnt->mnt_fs_get_target(fs);
      if (target == nullptr || mnt->mnt_fs_is_pseudofs(fs)) continue;
      Mount m;
      m.volume.mountPoint = target;
      const char* source = mnt->mnt_fs_get_srcpath(fs);
      if (source == nullptr) source = mnt->mnt_fs_get_source(fs);
      if (source != nullptr) m.volume.device = source;
      m.devno = mnt->mnt_fs_get_devno(fs);
      // A later mount on the same directory hides the earlier one.
      std::erase_if(mounts, [&](const Mount& e) { return e.volume.mountPoint == m.volume.mountPoint; });
      mounts.push_back(std::move(m));
    }
  }
  mnt->mnt_free_iter(it);
  mnt->mnt_unref_table(table);
  std::fclose(stream);
  return mounts;
}

// The kernel's removable flag of a block device, or of the disk a partition is on.
bool IsRemovable(dev_t devno) {
  if (devno == 0) return false;
  const std::string dir = "/sys/dev/block/" + std::to_string(major(devno)) + ":" + std::to_string(minor(devno));
  std::string flag = ReadAll((dir + "/removable").c_str());
  if (flag.empty() && access((dir + "/partition").c_str(), F_OK) == 0) flag = ReadAll((dir + "/../removable").c_str());
  return !flag.empty() && flag[0] == '1';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev names its links with unsafe bytes as \xNN.
std::string DecodeUdev(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexDigit(name[i + 2]) >= 0 &&
        HexDigit(name[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The name of the link in a /dev/disk/by-* directory that leads to the mount's
// device, empty when none does.
std::string LinkNameFor(const std::string& linkDir, const Mount& mount) {
  DIR* dir = opendir(linkDir.c_str());
  if (dir == nullptr) return std::string();
  const std::string device = mount.volume.device.empty() ? std::string() : Canonical(mount.volume.device);
  std::string name;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string link = linkDir + "/" + e->d_name;
    bool same = !device.empty() && Canonical(link) == device;
    struct stat st;
    if (!same && mount.devno != 0 && stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      same = st.st_rdev == mount.devno;
    }
    if (same) {
      name = DecodeUdev(e->d_name);
      break;
    }
  }
  closedir(dir);
  return name;
}

// libblkid's answer from the device's superblock: a device this user may not
// read, or that holds no known file system, gives nothing.
void Probe(const std::string& device, std::string* label, std::string* uuid) {
  struct stat st;
  if (device.empty() || device[0] != '/' || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return;
  const BlkidEntries* const blkid = Libblkid();
  if (blkid == nullptr) return;
  blkid_probe probe = blkid->blkid_new_probe_from_filename(device.c_str());
  if (probe == nullptr) return;
  blkid->blkid_probe_enable_superblocks(probe, 1);
  blkid->blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
  if (blkid->blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    if (label->empty() && blkid->blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value != nullptr) {
      *label = value;
    }
    if (uuid->empty() && blkid->blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value != nullptr) {
      *uuid = value;
    }
  }
  blkid->blkid_free_probe(probe);
}

void Describe(Mount& mount) {
  if (mount.described) return;
  mount.described = true;
  MountedVolume& v = mount.volume;
  v.label = LinkNameFor(EnvOr("KVR_BY_LABEL_DIR", "/dev/disk/by-label"), mount);
  v.uuid = LinkNameFor(EnvOr("KVR_BY_UUID_DIR", "/dev/disk/by-uuid"), mount);
  if (v.label.empty() || v.uuid.empty()) Probe(v.device, &v.label, &v.uuid);
}

constexpr const char* kKernelTable = "/proc/self/mountinfo";

// The kernel's table, read again only after a mount or an unmount: the kernel
// marks its file with POLLPRI once for every change since the last look.
// Nullopt when the file cannot be opened or read whole.
std::optional<std::string> KernelTextIfChanged(bool* changed) {
  static int fd = open(kKernelTable, O_RDONLY | O_CLOEXEC);
  static bool readOnce = false;
  if (fd < 0) return std::nullopt;
  pollfd event{fd, POLLPRI, 0};
  *changed = !readOnce || poll(&event, 1, 0) != 0;
  if (!*changed) return std::string();
  std::string text;
  char buffer[8192];
  ssize_t n = lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1;
  while (n >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  readOnce = n == 0;
  if (!readOnce) return std::nullopt;  // half a table would drop disks
  return text;
}

// Bumped whenever what AddVolumeDrives sees may have changed.
unsigned long long generation = 0;

// The host's table, parsed again only when it changed.
std::vector<Mount>& HostTable() {
  static std::string lastSource;
  static std::string lastText;
  static std::vector<Mount> mounts;
  const std::string source = EnvOr("KVR_MOUNTINFO", kKernelTable);
  bool changed = true;
  std::optional<std::string> text;
  if (source == kKernelTable && source == lastSource) text = KernelTextIfChanged(&changed);
  if (!text) text = ReadAll(source.c_str());  // a test's file, or the first look
  if (changed && (*text != lastText || source != lastSource)) {
    mounts = ParseTable(*text);
    for (Mount& m : mounts) m.volume.removable = IsRemovable(m.devno);
    lastText = std::move(*text);
    lastSource = source;
    ++generation;
  }
  return mounts;
}

// The table in force, every entry described: a test's, else the host's
// (described only where asked for, since probing a device reads it).
template <typename Want>
std::vector<MountedVolume> Collect(Want want) {
  std::vector<MountedVolume> out;
  if (const kvr::test::MountTableOverride* seam = kvr::test::ActiveMountTableOverride()) {
    for (const MountedVolume& v : seam->table()) {
      if (want(v)) out.push_back(v);
    }
    return out;
  }
  for (Mount& m : HostTable()) {
    if (!want(m.volume)) continue;
    Describe(m);
    out.push_back(m.volume);
  }
  return out;
}

bool Below(const std::string& path, const char* root) {
  const size_t n = std::strlen(root);
  return path.size() > n + 1 && path.compare(0, n, root) == 0 && path[n] == '/';
}

// A letter given to a volume: who had it, and where it was mounted.
struct Given {
  std::string key;  // "UUID=...", else "LABEL=...", else "DIR=mount point"
  std::string mountPoint;
  int letter = -1;
};

std::vector<Given>& GivenLetters() {
  static std::vector<Given> given;
  return given;
}

std::string KeyOf(const MountedVolume& v) {
  if (!v.uuid.empty()) return "UUID=" + v.uuid;
  if (!v.label.empty()) return "LABEL=" + v.label;
  return "DIR=" + v.mountPoint;
}

constexpr int kFirstVolumeLetter = 'D' - 'A';

}  // namespace

std::vector<MountedVolume> MountTable() {
  if (const kvr::test::MountTableOverride* seam = kvr::test::ActiveMountTableOverride()) return seam->table();
  std::vector<MountedVolume> out;
  for (const Mount& m : HostTable()) out.push_back(m.volume);
  return out;
}

bool IsExternal(const MountedVolume& volume) {
  const std::string& at = volume.mountPoint;
  if (at.empty() || at == "/") return false;
  return volume.removable || Below(at, "/media") || Below(at, "/run/media") || Below(at, "/mnt");
}

std::vector<MountedVolume> ExternalVolumes() { return Collect(IsExternal); }

std::optional<MountedVolume> VolumeAt(const std::string& directory) {
  const std::string at = Canonical(directory);
  std::vector<MountedVolume> found = Collect([&](const MountedVolume& v) { return v.mountPoint == at; });
  if (found.empty()) return std::nullopt;
  return found.back();
}

void AddVolumeDrives(std::array<std::string, 26>& drives) {
  std::vector<MountedVolume> volumes = ExternalVolumes();
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const MountedVolume& a, const MountedVolume& b) { return a.mountPoint < b.mountPoint; });
  std::array<bool, 26> used{};
  for (int i = 0; i < 26; ++i) used[i] = !drives[i].empty();
  // A directory a letter maps already needs no second letter.
  std::erase_if(volumes, [&](const MountedVolume& v) { return std::find(drives.begin(), drives.end(), v.mountPoint) != drives.end(); });

  std::vector<Given>& given = GivenLetters();
  std::vector<bool> placed(volumes.size(), false);
  const auto give = [&](size_t i, int letter) {
    drives[letter] = volumes[i].mountPoint;
    used[letter] = true;
    placed[i] = true;
  };
  // The same volume still mounted where it was, then one that came back elsewhere.
  for (const bool samePlace : {true, false}) {
    for (size_t i = 0; i < volumes.size(); ++i) {
      if (placed[i]) continue;
      const std::string key = KeyOf(volumes[i]);
      for (Given& g : given) {
        if (g.key != key || used[g.letter] || (samePlace && g.mountPoint != volumes[i].mountPoint)) continue;
        g.mountPoint = volumes[i].mountPoint;
        give(i, g.letter);
        break;
      }
    }
  }
  // New volumes: a letter no absent volume had, else one an absent volume had.
  const auto remembered = [&](int letter) {
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.letter == letter; });
  };
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (placed[i]) continue;
    int letter = -1;
    for (const bool evenRemembered : {false, true}) {
      for (int l = kFirstVolumeLetter; l < 26 && letter < 0; ++l) {
        if (!used[l] && (evenRemembered || !remembered(l))) letter = l;
      }
    }
    if (letter < 0) break;  // every letter is in use
    std::erase_if(given, [&](const Given& g) { return g.letter == letter; });
    given.push_back({KeyOf(volumes[i]), volumes[i].mountPoint, letter});
    give(i, letter);
  }
}

bool NoVolumeCanHold(const std::string& path) {
  // A test's table names directories that nothing is mounted on.
  if (kvr::test::ActiveMountTableOverride() != nullptr) return false;
  if (std::strcmp(EnvOr("KVR_MOUNTINFO", kKernelTable), kKernelTable) != 0) return false;
  if (path.empty() || path[0] != '/') return false;
  size_t end = 0;
  do {
    end = path.find('/', end + 1);
    const std::string directory = path.substr(0, end);  // "/srv", "/srv/docs", ... the whole path
    if (directory.back() == '/') continue;              // the root, which is no volume's
    struct statx st;
    if (statx(AT_FDCWD, directory.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR;  // nothing is mounted where nothing is
    }
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return false;  // a kernel before 5.8
    if ((st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return false;
    // A mount point is a directory that no link leads to in the kernel's
    // table: past a file or a symbolic link, no name is one.
    if (!S_ISDIR(st.stx_mode)) return true;
  } while (end != std::string::npos);
  return true;
}

void ForgetVolumeLetters() {
  GivenLetters().clear();
  ++generation;
}

std::optional<unsigned long long> TableGeneration() {
  // A test's table or file gives no signal when it changes.
  if (kvr::test::ActiveMountTableOverride() != nullptr) return std::nullopt;
  if (std::strcmp(EnvOr("KVR_MOUNTINFO", kKernelTable), kKernelTable) != 0) return std::nullopt;
  HostTable();
  return generation;
}

}  // namespace kvr::volumes
