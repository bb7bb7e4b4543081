#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/profile_internal.h"
#include "platform/text_codec.h"

namespace kvr::profile {

std::string FilePath() {
  if (const char* p = std::getenv("KVR_PROFILE"); p != nullptr && *p != '\0') return p;
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    return std::string(x) + "/kavrel/win.ini";
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  return home + "/.config/kavrel/win.ini";
}

namespace {

std::atomic<unsigned long long> writes{0};

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
  std::string raw;  // as in the file, without its line end
  LineKind kind = LineKind::Other;
  std::string name;   // section or key, UTF-8, trimmed
  std::string value;  // key's value, UTF-8, trimmed
};

struct Profile {
  std::vector<Line> lines;
  std::string eol = "\n";
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is trimmed too: a line may carry one more than its line
// end takes ("\r\r\n"), and a rewrite of the file, which writes each line with
// the file's own line end, must not change what the line says.
bool IsTrimmed(char c) { return IsBlank(c) || c == '\r'; }

std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

Line Parse(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::string t = Trim(line.raw);
  if (t.empty()) {
    line.kind = LineKind::Blank;
  } else if (t[0] == ';') {
    line.kind = LineKind::Comment;
  } else if (t[0] == '[') {
    const size_t close = t.find(']');
    if (close != std::string::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(std::string_view(t).substr(1, close - 1));
    }
  } else if (const size_t eq = t.find('='); eq != std::string::npos) {
    line.kind = LineKind::Key;
    line.name = Trim(std::string_view(t).substr(0, eq));
    line.value = Trim(std::string_view(t).substr(eq + 1));
  }
  return line;
}

// Case folding of the code page: ASCII letters, the Latin-1 letters and the
// four pairs the code page adds in 0x80..0x9F.
unsigned char FoldAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

bool SameName(const std::string& utf8Name, const char* ansiWanted) {
  const std::string name = kvr::text::Utf8ToAnsi(utf8Name);
  const size_t n = std::strlen(ansiWanted);
  if (name.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (FoldAnsi(static_cast<unsigned char>(name[i])) !=
        FoldAnsi(static_cast<unsigned char>(ansiWanted[i]))) {
      return false;
    }
  }
  return true;
}

enum class LoadResult { Ok, Absent, Failed };

LoadResult Load(const std::string& path, Profile* profile) {
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return errno == ENOENT || errno == ENOTDIR ? LoadResult::Absent : LoadResult::Failed;
  std::string text;
  char chunk[8192];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(f) != 0;
  const int readError = errno;
  std::fclose(f);
  if (failed) {
    errno = readError;
    return LoadResult::Failed;
  }

  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = text.size();
    std::string raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      if (first) profile->eol = "\r\n";
    }
    first = false;
    profile->lines.push_back(Parse(std::move(raw)));
    pos = terminated ? end + 1 : end;
  }
  return LoadResult::Ok;
}

// The lines [begin, end) of the first section of that name; begin is the header.
bool FindSection(const Profile& p, const char* section, size_t* begin, size_t* end) {
  for (size_t i = 0; i < p.lines.size(); ++i) {
    if (p.lines[i].kind != LineKind::Section || !SameName(p.lines[i].name, section)) continue;
    size_t j = i + 1;
    while (j < p.lines.size() && p.lines[j].kind != LineKind::Section) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

const Line* FindKey(const Profile& p, const char* section, const char* key) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindSection(p, section, &begin, &end)) return nullptr;
  for (size_t i = begin + 1; i < end; ++i) {
    if (p.lines[i].kind == LineKind::Key && SameName(p.lines[i].name, key)) return &p.lines[i];
  }
  return nullptr;
}

bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    // The configuration directory holds private settings, hence 0700.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a sibling temporary file and renames it over the profile, so a crash
// or a full disk leaves either the old file or the new one, never half of one.
bool Store(const std::string& path, const Profile& p) {
  std::string text;
  for (const Line& line : p.lines) {
    text += line.raw;
    text += p.eol;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  ++writes;
  if (!MakeDirectories(dir)) return false;

  struct stat old;
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteWhole(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool HasLineBreak(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

unsigned long long WriteCount() { return writes.load(); }

std::optional<std::string> ReadRawValue(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  Profile p;
  if (Load(FilePath(), &p) != LoadResult::Ok) return std::nullopt;
  const Line* line = FindKey(p, section, key);
  if (line == nullptr) return std::nullopt;
  return line->value;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ReadRawSection(const char* section) {
  std::vector<std::pair<std::string, std::string>> keys;
  Profile p;
  size_t begin = 0;
  size_t end = 0;
  const LoadResult loaded = section == nullptr ? LoadResult::Absent : Load(FilePath(), &p);
  if (loaded == LoadResult::Failed) return std::nullopt;
  if (loaded == LoadResult::Absent || !FindSection(p, section, &begin, &end)) return keys;
  for (size_t i = begin + 1; i < end; ++i) {
    if (p.lines[i].kind == LineKind::Key) {
      keys.emplace_back(kvr::text::Utf8ToAnsi(p.lines[i].name), p.lines[i].value);
    }
  }
  return keys;
}

}  // namespace kvr::profile

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, int size) {
  if (out == nullptr || size <= 0) return 0;
  std::optional<std::string> raw = kvr::profile::ReadRawValue(section, key);
  if (!raw) raw = kvr::profile::HostAnswer(section, key);
  std::string value =
      raw ? kvr::text::Utf8ToAnsi(*raw) : std::string(defaultValue != nullptr ? defaultValue : "");
  // A NUL in the file ends the value: the count returned is the text's length.
  value.resize(std::min(value.size(), value.find('\0')));
  const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int defaultValue) {
  const std::optional<std::string> raw = kvr::profile::ReadRawValue(section, key);
  if (!raw) return static_cast<UINT>(defaultValue);
  const std::string& v = *raw;
  size_t i = 0;
  while (i < v.size() && kvr::profile::IsBlank(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  // Unsigned arithmetic: an out-of-range number wraps instead of overflowing.
  UINT value = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') value = value * 10 + static_cast<UINT>(v[i++] - '0');
  return negative ? 0u - value : value;
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  using namespace kvr::profile;
  // A line break would split the entry and put text of ours on lines of its own.
  if (section == nullptr || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return FALSE;
  }
  const std::string path = FilePath();
  Profile p;
  const LoadResult loaded = Load(path, &p);
  if (loaded == LoadResult::Failed) return FALSE;

  size_t begin = 0;
  size_t end = 0;
  const bool haveSection = FindSection(p, section, &begin, &end);
  if (key == nullptr) {
    // No key: the whole section goes.
    if (!haveSection) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<long>(begin), p.lines.begin() + static_cast<long>(end));
    return Store(path, p) ? TRUE : FALSE;
  }

  const std::string keyText = kvr::text::AnsiToUtf8(key);
  const std::string entry = value != nullptr ? keyText + "=" + kvr::text::AnsiToUtf8(value) : std::string();
  if (!haveSection) {
    if (value == nullptr) return TRUE;
    if (!p.lines.empty() && p.lines.back().kind != LineKind::Blank) p.lines.push_back(Parse(""));
    p.lines.push_back(Parse("[" + kvr::text::AnsiToUtf8(section) + "]"));
    p.lines.push_back(Parse(entry));
    return Store(path, p) ? TRUE : FALSE;
  }

  bool changed = false;
  size_t lastEntry = begin;
  for (size_t i = begin + 1; i < end; ++i) {
    Line& line = p.lines[i];
    if (line.kind != LineKind::Key) continue;
    if (!SameName(line.name, key)) {
      lastEntry = i;
      continue;
    }
    if (value == nullptr) {
      // Every copy goes, or a later duplicate would show through.
      p.lines.erase(p.lines.begin() + static_cast<long>(i));
      --i;
      --end;
      changed = true;
      continue;
    }
    // Keep the key as the file spells it, and its indentation.
    const size_t indent = line.raw.find_first_not_of(" \t");
    line = Parse(line.raw.substr(0, indent) + line.name + "=" + kvr::text::AnsiToUtf8(value));
    return Store(path, p) ? TRUE : FALSE;
  }
  if (value == nullptr) return changed ? (Store(path, p) ? TRUE : FALSE) : TRUE;
  p.lines.insert(p.lines.begin() + static_cast<long>(lastEntry + 1), Parse(entry));
  return Store(path, p) ? TRUE : FALSE;
}

namespace kvr::profile {

bool InstallStartingProfile(const std::string& startingProfile) {
  const std::string path = FilePath();
  struct stat st;
  if (startingProfile.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  const int in = open(startingProfile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  std::string text;
  constexpr size_t kMostBytes = 1 << 16;  // a profile, not just any file
  bool whole = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMostBytes;
  char buffer[4096];
  while (whole) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() + static_cast<size_t>(n) > kMostBytes) {
      whole = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(in);
  if (!whole) return false;

  const size_t slash = path.rfind('/');
  ++writes;
  if (!MakeDirectories(slash == std::string::npos ? std::string() : path.substr(0, slash))) return false;
  // Written whole beside it, then linked into place: link never replaces a
  // file, so a profile that appeared meanwhile stays as it is.
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteWhole(fd, text) && fchmod(fd, NewFileMode()) == 0 && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && link(temp.c_str(), path.c_str()) == 0;
  unlink(temp.c_str());
  return ok;
}

}  // namespace kvr::profile
