#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/profile_internal.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "platform/unicode_text.h"
#include "platform/unnamed_file.h"
#include "platform/volumes.h"

namespace kvr::dos {
namespace {

using Components = std::vector<std::string>;
using DriveTable = std::array<std::string, 26>;

bool IsSeparator(char c, bool dosName) { return c == '/' || (dosName && c == '\\'); }

Components Split(std::string_view path, bool dosName) {
  Components parts;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos], dosName)) ++pos;
    const size_t start = pos;
    while (pos < path.size() && !IsSeparator(path[pos], dosName)) ++pos;
    if (pos > start) parts.emplace_back(path.substr(start, pos - start));
  }
  return parts;
}

// "." and ".." resolved by name, as DOS does; ".." at the root stays at the
// root, so a name cannot climb out of its drive's directory.
Components Resolve(const Components& parts) {
  Components out;
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  return out;
}

// The components of a DOS name. DOS ignores a name's final dot ("README."
// is README), so that a name without extension, shown with its dot, still
// names its file; a name of dots alone is left to Resolve.
Components DosComponents(std::string_view name) {
  Components parts = Split(name, true);
  for (std::string& p : parts) {
    if (p.find_first_not_of('.') == std::string::npos) continue;
    while (p.back() == '.') p.pop_back();
  }
  return parts;
}

std::string Join(const std::string& root, const Components& parts, char sep) {
  std::string out = root;
  for (const std::string& p : parts) {
    if (out.empty() || out.back() != sep) out += sep;
    out += p;
  }
  return out.empty() ? std::string(1, sep) : out;
}

// Empty when the current directory is gone: relative names then have no place.
std::string HostCwd() {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return std::string();
  std::string s = cwd;
  std::free(cwd);
  return s;
}

int LetterIndex(char drive) {
  if (drive >= 'a' && drive <= 'z') return drive - 'a';
  if (drive >= 'A' && drive <= 'Z') return drive - 'A';
  return -1;
}

// Nullopt when the profile cannot be read: guessing the table then could put
// C: back on the host root and send a file somewhere else entirely.
std::optional<DriveTable> ReadProfileDrives() {
  const auto section = kvr::profile::ReadRawSection("Drives");
  if (!section) return std::nullopt;
  DriveTable drives;
  for (const auto& [key, value] : *section) {
    const int i = key.size() == 1 ? LetterIndex(key[0]) : -1;
    if (i < 0 || !drives[i].empty() || value.empty()) continue;
    drives[i] = Join("", Resolve(Split(value, false)), '/');
  }
  if (drives['C' - 'A'].empty()) drives['C' - 'A'] = "/";
  return drives;
}

// What the profile's [Drives] depends on: which file the path names now and
// its state, and the writes this process made to it.
struct ProfileKey {
  std::string path;
  int statError = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  mode_t mode = 0;
  unsigned long long writes = 0;

  bool operator==(const ProfileKey& o) const {
    return path == o.path && statError == o.statError && device == o.device && inode == o.inode &&
           size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec && mode == o.mode &&
           writes == o.writes;
  }
};

// Taken before the file is read, so a change made while it is read shows as a
// key the next conversion does not find.
ProfileKey CurrentProfileKey() {
  ProfileKey key;
  key.path = kvr::profile::FilePath();
  key.writes = kvr::profile::WriteCount();
  struct stat st;
  if (stat(key.path.c_str(), &st) != 0) {
    key.statError = errno;
    return key;
  }
  key.device = st.st_dev;
  key.inode = st.st_ino;
  key.size = st.st_size;
  key.modified = st.st_mtim;
  key.changed = st.st_ctim;
  key.mode = st.st_mode;
  return key;
}

// A profile changed a moment ago may change again within the same tick of the
// file system's clock and keep every stamp of its key: a table read from it
// serves the name at hand and is not kept.
bool Settled(const ProfileKey& key) {
  if (key.statError != 0) return true;
  constexpr long long kNs = 1000000000;
  constexpr long long kMarginNs = 100000000;  // well over any file system's clock tick
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const long long changed = key.changed.tv_sec * kNs + key.changed.tv_nsec;
  const long long modified = key.modified.tv_sec * kNs + key.modified.tv_nsec;
  return std::max(changed, modified) + kMarginNs < now.tv_sec * kNs + now.tv_nsec;
}

// The table is built again only when the profile or the mounted volumes may
// have changed: reading the profile and the mount table for every name made
// filing a batch of files cost several file opens per file.
struct DriveCache {
  std::mutex lock;
  std::optional<ProfileKey> profileKey;
  DriveTable profileDrives;
  std::optional<unsigned long long> volumesGeneration;  // of drives; reset when the profile is read again
  DriveTable drives;                                    // the profile's letters and the volumes'

  // Under lock: the profile's letters as they stand; false when the profile
  // cannot be read. *same when they were already known.
  bool RefreshProfile(bool* same) {
    ProfileKey key = CurrentProfileKey();
    *same = profileKey && *profileKey == key;
    if (*same) return true;
    profileKey.reset();
    volumesGeneration.reset();
    const std::optional<DriveTable> read = ReadProfileDrives();
    if (!read) return false;  // not kept: the next conversion tries again
    profileDrives = *read;
    if (Settled(key)) profileKey = std::move(key);
    return true;
  }
};

DriveCache& Drives() {
  static DriveCache cache;
  return cache;
}

// The letters of the profile alone, without a look at the mounted volumes.
std::optional<DriveTable> LoadProfileDrives() {
  DriveCache& cache = Drives();
  const std::lock_guard<std::mutex> hold(cache.lock);
  bool same = false;
  if (!cache.RefreshProfile(&same)) return std::nullopt;
  return cache.profileDrives;
}

std::optional<DriveTable> LoadDrives() {
  DriveCache& cache = Drives();
  const std::lock_guard<std::mutex> hold(cache.lock);
  bool profileSame = false;
  if (!cache.RefreshProfile(&profileSame)) return std::nullopt;
  // The disks mounted on the host take the letters the profile leaves free.
  const std::optional<unsigned long long> generation = kvr::volumes::TableGeneration();
  if (profileSame && generation && cache.volumesGeneration == generation) return cache.drives;
  cache.drives = cache.profileDrives;
  kvr::volumes::AddVolumeDrives(cache.drives);
  cache.volumesGeneration = generation;
  return cache.drives;
}

struct DosPlace {
  int drive = -1;    // index of the drive letter, -1 when no drive holds it
  Components parts;  // below the drive's directory
};

// The drive and the components below it for an absolute host path.
DosPlace PlaceOf(const DriveTable& drives, const std::string& absolute) {
  const Components parts = Resolve(Split(absolute, false));
  DosPlace best;
  size_t bestDepth = 0;
  for (int i = 0; i < 26; ++i) {
    if (drives[i].empty()) continue;
    const Components dir = Split(drives[i], false);
    if (dir.size() > parts.size() || (best.drive >= 0 && dir.size() <= bestDepth)) continue;
    bool holds = true;
    for (size_t k = 0; k < dir.size() && holds; ++k) holds = dir[k] == parts[k];
    if (!holds) continue;
    best.drive = i;
    best.parts.assign(parts.begin() + static_cast<long>(dir.size()), parts.end());
    bestDepth = dir.size();
  }
  return best;
}

// The DOS form in host text (UTF-8), every character as the host spells it.
std::string DosFormUtf8(const DosPlace& place) {
  std::string utf8(1, static_cast<char>('A' + place.drive));
  utf8 += ":\\";
  for (size_t i = 0; i < place.parts.size(); ++i) {
    if (i > 0) utf8 += '\\';
    utf8 += place.parts[i];
  }
  return utf8;
}

std::string DosForm(const DosPlace& place) { return kvr::text::Utf8ToAnsi(DosFormUtf8(place)); }

// Stand-in DOS names for host files whose names the code page cannot carry
// (a file being added), by the DOS name upper-cased: the host path, and the
// DOS form with the host's own characters for the screen.
struct StandIn {
  std::string host;
  std::string shown;
};
std::mutex g_standInsLock;
std::map<std::string, StandIn>& StandIns() {
  static std::map<std::string, StandIn> standIns;
  return standIns;
}

std::string StandInKey(std::string_view ansi);

const StandIn* FindStandIn(const char* dosName) {
  const std::lock_guard<std::mutex> hold(g_standInsLock);
  const auto found = StandIns().find(StandInKey(dosName));
  return found == StandIns().end() ? nullptr : &found->second;
}

bool CopyOut(const std::string& text, char* out, size_t room) {
  if (out == nullptr || text.size() + 1 > room) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Windows-1252 upper case: ASCII, the Latin-1 letters and the few pairs in 80h-9Fh.
unsigned char AnsiUpperChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

std::string StandInKey(std::string_view ansi) {
  std::string key(ansi);
  for (char& c : key) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return key;
}

std::string AnsiFold(std::string_view utf8) {
  std::string ansi = kvr::text::Utf8ToAnsi(utf8);
  for (char& c : ansi) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return ansi;
}

enum class Match { Found, Ambiguous };

// DOS names have no case: each component below a drive's directory names the
// entry spelled so, else the one entry that differs from it only in case. Where
// none does, the rest stays as typed (a file being created keeps its spelling).
// Several entries differing only in case, none of them exact, are ambiguous.
Match MatchCase(const std::string& root, Components& parts) {
  struct stat st;
  // The whole name found as spelled: so was every directory on the way to it.
  if (!parts.empty() && lstat(Join(root, parts, '/').c_str(), &st) == 0) return Match::Found;
  std::string dir = root.empty() ? std::string("/") : root;
  for (std::string& part : parts) {
    const std::string exact = dir == "/" ? "/" + part : dir + "/" + part;
    if (lstat(exact.c_str(), &st) == 0) {
      dir = exact;
      continue;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return Match::Found;
    const std::string want = AnsiFold(part);
    std::string found;
    int matches = 0;
    while (const dirent* e = readdir(d)) {
      const std::string_view entry = e->d_name;
      if (entry == "." || entry == ".." || !HostNameCarried(entry) || AnsiFold(entry) != want) continue;
      found = entry;
      ++matches;
    }
    closedir(d);
    if (matches > 1) return Match::Ambiguous;
    if (matches == 0) return Match::Found;
    part = found;
    dir = dir == "/" ? "/" + part : dir + "/" + part;
  }
  return Match::Found;
}

}  // namespace

std::string DriveDirectory(char drive) {
  const int i = LetterIndex(drive);
  if (i < 0) return std::string();
  const std::optional<DriveTable> drives = LoadDrives();
  return drives ? (*drives)[i] : std::string();
}

bool HasDriveLetter(const char* name) {
  return name != nullptr && LetterIndex(name[0]) >= 0 && name[1] == ':';
}

bool IsDriveLetter(char c) { return LetterIndex(c) >= 0; }

namespace {

// The drive table, loaded at most once for the names of one call. The
// volumes' letters take a look at the mount table (and libmount loaded to
// read it): a name that neither a volume's letter nor a place a volume may
// hold goes into is placed by the profile's letters alone, which place it as
// the whole table would, since a volume only takes a letter the profile
// leaves free.
class KnownDrives {
 public:
  const DriveTable* Get() {
    if (!loaded_) table_ = LoadDrives();
    loaded_ = true;
    return table_ ? &*table_ : nullptr;
  }
  const DriveTable* Profile() {
    if (loaded_) return Get();
    if (!profileLoaded_) profile_ = LoadProfileDrives();
    profileLoaded_ = true;
    return profile_ ? &*profile_ : nullptr;
  }
  // A table that places the absolute host path as the whole one does.
  const DriveTable* Placing(const std::string& absolute) {
    if (!loaded_ && kvr::volumes::NoVolumeCanHold(Join("", Resolve(Split(absolute, false)), '/'))) return Profile();
    return Get();
  }

 private:
  bool loaded_ = false;
  std::optional<DriveTable> table_;
  bool profileLoaded_ = false;
  std::optional<DriveTable> profile_;
};

std::string ToHostWith(const char* dosName, KnownDrives& known, bool standIns = true) {
  errno = ENOENT;
  if (dosName == nullptr || *dosName == '\0') return std::string();
  if (standIns) {
    if (const StandIn* standIn = FindStandIn(dosName)) return standIn->host;
  }
  const std::string name = kvr::text::AnsiToUtf8(dosName);
  if (name[0] == '/') return Join("", Resolve(Split(name, true)), '/');

  int drive = -1;
  std::string_view rest = name;
  if (HasDriveLetter(name.c_str())) {
    drive = LetterIndex(name[0]);
    rest.remove_prefix(2);
  }
  const bool fromRoot = !rest.empty() && IsSeparator(rest[0], true);
  // A name with its drive and from its root does not depend on where we are.
  const bool relative = drive < 0 || !fromRoot;
  const std::string cwd = relative ? HostCwd() : std::string();
  if (cwd.empty() && relative) return std::string();
  // The volumes' letters matter to a letter the profile leaves free and to a
  // current directory a volume may hold.
  const DriveTable* table = relative ? known.Placing(cwd) : known.Profile();
  if (table != nullptr && drive >= 0 && (*table)[drive].empty()) table = known.Get();
  if (table == nullptr) return std::string();
  const DriveTable& drives = *table;
  const DosPlace here = cwd.empty() ? DosPlace{} : PlaceOf(drives, cwd);
  if (drive < 0 && !fromRoot && here.drive < 0) {
    // The current directory lies outside every drive: plain host resolution.
    Components parts = Split(cwd, true);
    for (std::string& p : DosComponents(rest)) parts.push_back(std::move(p));
    return Join("", Resolve(parts), '/');
  }
  if (drive < 0) drive = here.drive >= 0 ? here.drive : 'C' - 'A';
  if (drives[drive].empty()) {
    errno = ENOENT;
    return std::string();
  }

  Components parts;
  if (!fromRoot && drive == here.drive) parts = here.parts;
  for (std::string& p : DosComponents(rest)) parts.push_back(std::move(p));
  const std::string root = drives[drive] == "/" ? std::string() : drives[drive];
  parts = Resolve(parts);
  if (MatchCase(root, parts) == Match::Ambiguous) {
    errno = ENOTUNIQ;
    return std::string();
  }
  return Join(root, parts, '/');
}

std::string FromHostWith(const std::string& hostPath, KnownDrives& known) {
  if (hostPath.empty()) return std::string();
  std::string absolute = hostPath;
  if (hostPath[0] != '/') {
    const std::string cwd = HostCwd();
    if (cwd.empty()) return std::string();
    absolute = cwd + "/" + hostPath;
  }
  const DriveTable* drives = known.Placing(absolute);
  if (drives == nullptr) return std::string();
  const DosPlace place = PlaceOf(*drives, absolute);
  return place.drive < 0 ? std::string() : DosForm(place);
}

}  // namespace

std::string ToHost(const char* dosName) {
  KnownDrives known;
  return ToHostWith(dosName, known);
}

std::string FromHost(const std::string& hostPath) {
  KnownDrives known;
  return FromHostWith(hostPath, known);
}

bool HeldByDrive(const char* dosName) {
  KnownDrives known;
  const std::string host = ToHostWith(dosName, known);
  return !host.empty() && !FromHostWith(host, known).empty();
}

// A component that ends in a dot but is not all dots: its DOS form loses the dot.
bool EndsInDroppedDot(std::string_view hostName) {
  size_t start = 0;
  while (start <= hostName.size()) {
    const size_t end = std::min(hostName.find('/', start), hostName.size());
    const std::string_view part = hostName.substr(start, end - start);
    if (!part.empty() && part.back() == '.' && part.find_first_not_of('.') != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

bool HostNameCarried(std::string_view hostName) {
  return hostName.find('\\') == std::string_view::npos && !EndsInDroppedDot(hostName) && kvr::text::AnsiCarries(hostName);
}

bool SameDosName(std::string_view a, std::string_view b) { return AnsiFold(a) == AnsiFold(b); }

bool IsStandIn(const char* dosName) { return FindStandIn(dosName) != nullptr; }

std::string ShownName(const char* dosName) {
  if (const StandIn* standIn = FindStandIn(dosName)) return standIn->shown;
  return kvr::text::AnsiToUtf8(dosName);
}

namespace {

// A host file whose name the code page cannot carry, under its stand-in: the
// DOS form with '_' for each character it lacks, which names this file alone.
OutsideName TakeWithStandIn(const std::string& outside, size_t room) {
  OutsideName taken;
  taken.message = "?Name cannot be used - " + outside;
  taken.refusal = Refusal::CannotCarry;
  const std::string cwd = outside[0] == '/' ? std::string() : HostCwd();
  if (outside[0] != '/' && cwd.empty()) return taken;
  const std::string absolute = outside[0] == '/' ? outside : cwd + "/" + outside;
  KnownDrives known;
  const DriveTable* drives = known.Placing(absolute);
  const DosPlace place = drives == nullptr ? DosPlace{} : PlaceOf(*drives, absolute);
  if (place.drive < 0) {
    taken.refusal = Refusal::NoDrive;
    taken.message = "?No drive holds - " + outside;
    return taken;
  }
  const std::string shown = DosFormUtf8(place);
  const std::string dos = kvr::text::Utf8ToAnsiStandIn(shown);
  if (dos.size() + 1 > room) {
    taken.refusal = Refusal::TooLong;
    taken.message = "?Path too long - " + outside;
    return taken;
  }
  const std::string host = Join("", Resolve(Split(absolute, true)), '/');
  // A file that the stand-in names as it stands (one really called so), or
  // another host file taken under the same stand-in, would make it name two.
  struct stat st;
  const std::string literal = ToHostWith(dos.c_str(), known, false);
  const std::lock_guard<std::mutex> hold(g_standInsLock);
  const auto found = StandIns().find(StandInKey(dos));
  if ((!literal.empty() && lstat(literal.c_str(), &st) == 0) || (found != StandIns().end() && found->second.host != host)) {
    taken.refusal = Refusal::Ambiguous;
    taken.message = "?Name is ambiguous - " + outside;
    return taken;
  }
  // Never replaced once made: another thread may be reading it.
  StandIns().emplace(StandInKey(dos), StandIn{host, shown});
  taken.refusal = Refusal::None;
  taken.message.clear();
  taken.dos = dos;
  return taken;
}

}  // namespace

OutsideName TakeOutsideSourceName(const std::string& outside, size_t room) {
  const bool dosName = HasDriveLetter(outside.c_str());
  if (!outside.empty() && !dosName && outside.find('\\') == std::string::npos && !EndsInDroppedDot(outside) &&
      !kvr::text::AnsiCarries(outside) && kvr::text::IsUtf8Text(reinterpret_cast<const unsigned char*>(outside.data()), outside.size())) {
    return TakeWithStandIn(outside, room);
  }
  return TakeOutsideName(outside, room);
}

OutsideName TakeOutsideName(const std::string& outside, size_t room) {
  OutsideName taken;
  auto refuse = [&](Refusal why, const char* text) {
    taken.refusal = why;
    taken.dos.clear();
    taken.message = text + outside;
    return taken;
  };
  // A DOS name keeps its backslashes as separators; a host name must not hold one.
  const bool dosName = HasDriveLetter(outside.c_str());
  if (outside.empty() || !(dosName ? kvr::text::AnsiCarries(outside) : HostNameCarried(outside))) {
    return refuse(Refusal::CannotCarry, "?Name cannot be used - ");
  }
  if (dosName) {
    taken.dos = kvr::text::Utf8ToAnsi(outside);
  } else if (outside[0] == '/') {
    taken.dos = FromHost(outside);
    if (taken.dos.empty()) return refuse(Refusal::NoDrive, "?No drive holds - ");
  } else {
    const std::string cwd = HostCwd();
    if (cwd.empty() || FromHost(cwd + "/" + outside).empty()) return refuse(Refusal::NoDrive, "?No drive holds - ");
    taken.dos = kvr::text::Utf8ToAnsi(outside);
  }
  if (taken.dos.size() + 1 > room) return refuse(Refusal::TooLong, "?Path too long - ");
  return taken;
}

int CreateExclusive(const char* dosName, CreateError* error) {
  const std::string host = ToHost(dosName);
  // An empty host path leaves errno as ToHost set it.
  const int fd = host.empty() ? -1 : open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (error != nullptr) {
    if (fd >= 0) {
      *error = CreateError::None;
    } else if (errno == ENOTUNIQ) {
      *error = CreateError::Ambiguous;
    } else if (errno == EEXIST) {
      *error = CreateError::Exists;
    } else if (errno == EMFILE || errno == ENFILE) {
      *error = CreateError::TooManyOpenFiles;
    } else {
      *error = CreateError::Other;
    }
  }
  return fd;
}

namespace {
CreateError KindOf(int error) {
  if (error == EEXIST) return CreateError::Exists;
  if (error == EMFILE || error == ENFILE) return CreateError::TooManyOpenFiles;
  return CreateError::Other;
}
}  // namespace

int CreateUnnamedFor(const char* dosName, CreateError* error) {
  CreateError ignored;
  CreateError& why = error != nullptr ? *error : ignored;
  why = CreateError::Other;
  const size_t n = dosName != nullptr ? std::strlen(dosName) : 0;
  if (n == 0 || IsSeparator(dosName[n - 1], true)) return -1;
  const std::string host = ToHost(dosName);
  if (host.empty()) return -1;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    why = CreateError::Exists;
    return -1;
  }
  const size_t slash = host.rfind('/');
  const int fd = kvr::io::OpenUnnamed(slash == 0 ? "/" : host.substr(0, slash));
  why = fd >= 0 ? CreateError::None : KindOf(errno);
  return fd;
}

bool NameCreated(int fd, const char* dosName, CreateError* error) {
  const std::string host = ToHost(dosName);
  const bool named = !host.empty() && kvr::io::LinkUnnamed(fd, host);
  if (error != nullptr) *error = named ? CreateError::None : KindOf(errno);
  return named;
}

int OpenHandle(const char* dosName, int flags, OpenError* error) {
  OpenError ignored;
  OpenError& why = error != nullptr ? *error : ignored;
  why = OpenError::Other;
  const std::string host = ToHost(dosName);
  if (host.empty()) {
    if (errno == ENOTUNIQ) why = OpenError::Ambiguous;
    return -1;
  }
  // Non-blocking, so that a FIFO or a device cannot hold the open; close-on-exec,
  // so that a program started later does not inherit our files.
  struct stat st;
  const int fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO without a reader refuses a writer, a directory any writer.
    const int openErrno = errno;
    if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) why = OpenError::NotRegular;
    errno = openErrno;
    return -1;
  }
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    why = known ? OpenError::NotRegular : OpenError::Other;
    close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, (status & ~O_NONBLOCK) | (flags & O_NONBLOCK)) != 0) {
    close(fd);
    return -1;
  }
  why = OpenError::None;
  return fd;
}

FILE* OpenStream(const char* dosName, const char* mode, OpenError* error) {
  if (error != nullptr) *error = OpenError::Other;
  if (mode == nullptr || std::strchr("rwa", mode[0]) == nullptr || mode[0] == '\0') return nullptr;
  const bool both = std::strchr(mode, '+') != nullptr;
  int flags = both ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  const int fd = OpenHandle(dosName, flags, error);
  if (fd < 0) return nullptr;
  // fdopen takes no 'x'; the rest of the mode says the same as the flags.
  std::string streamMode = mode;
  std::erase(streamMode, 'x');
  FILE* stream = fdopen(fd, streamMode.c_str());
  if (stream == nullptr) {
    close(fd);
    if (error != nullptr) *error = OpenError::Other;
  }
  return stream;
}

long FileLength(const char* dosName) {
  const std::string host = ToHost(dosName);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

bool FileTime(const char* dosName, std::tm* local) {
  const std::string host = ToHost(dosName);
  struct stat st;
  if (local == nullptr || host.empty() || stat(host.c_str(), &st) != 0) return false;
  const time_t t = st.st_mtime;
  return localtime_r(&t, local) != nullptr;
}

int Delete(const char* dosName) {
  const std::string host = ToHost(dosName);
  return host.empty() ? -1 : (unlink(host.c_str()) == 0 ? 0 : -1);
}

bool GetCurrentDirectory(char* out, size_t room) {
  const std::string cwd = HostCwd();
  if (cwd.empty()) return false;
  std::string dos = FromHost(cwd);
  if (dos.empty()) dos = kvr::text::Utf8ToAnsi(cwd);
  return CopyOut(dos, out, room);
}

int SetCurrentDirectory(const char* dosName) {
  const std::string host = ToHost(dosName);
  return !host.empty() && chdir(host.c_str()) == 0 ? 0 : -1;
}

char CurrentDrive() {
  const std::string dos = FromHost(HostCwd());
  return dos.empty() ? 'C' : dos[0];
}

bool GetVolumeLabel(char drive, char* out, size_t room) {
  const int i = LetterIndex(drive);
  if (i < 0) return false;
  const char key[2] = {static_cast<char>('A' + i), '\0'};
  std::optional<std::string> label = kvr::profile::ReadRawValue("Labels", key);
  if (!label || label->empty()) {
    const std::string directory = DriveDirectory(key[0]);
    const auto volume = directory.empty() ? std::nullopt : kvr::volumes::VolumeAt(directory);
    if (volume) label = volume->label;
  }
  if (!label || label->empty()) return false;
  // A directory search gives the label as a name and extension: 8 + "." + 3.
  std::string ansi = kvr::text::Utf8ToAnsi(*label).substr(0, 11);
  if (ansi.size() > 8) ansi.insert(8, ".");
  return CopyOut(ansi, out, room);
}

}  // namespace kvr::dos

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
  return const_cast<LPSTR>(current > start ? current - 1 : start);
}
