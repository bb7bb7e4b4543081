// A look at the files a running program holds open, so that a test can
// signal it while it works on one, and at the processes running.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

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

// What /proc says of a process: its name, state ('Z' once it has ended
// unreaped) and parent.
struct ProcessState {
  pid_t pid = 0, parent = 0;
  std::string name;
  char state = '?';
};
inline ProcessState StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  ProcessState s;
  s.pid = pid;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return s;
  s.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> s.state >> s.parent;
  return s;
}
// Every process /proc shows.
inline std::vector<ProcessState> Processes() {
  std::vector<ProcessState> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) all.push_back(StateOf(std::stoi(name)));
  }
  return all;
}

}  // namespace kvr::testing
