// Reading what a printed PDF holds, through poppler's command-line tools.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kvr::testing {

// Starts a program (looked up on PATH) with its standard output going to
// outPath and its errors to errPath (nothing kept when empty; with the output
// when the same), in directory cwd when one is given; its process id, 0 when
// it did not start.
inline pid_t SpawnTool(std::vector<std::string> args, const std::string& outPath, const std::string& errPath,
                       const std::string& cwd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else if (errPath == outPath)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program as SpawnTool starts it and waits for it: its exit status,
// -1 when it did not run or end.
inline int RunTool(std::vector<std::string> args, const std::string& outPath, const std::string& errPath = "",
                   const std::string& cwd = "") {
  const pid_t pid = SpawnTool(std::move(args), outPath, errPath, cwd);
  int status = -1;
  if (pid == 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a program run to its end said: its status as RunTool gives it, its
// standard output and its errors.
struct ToolOutcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in directory dir, its output and errors kept in two
// scratch files there, which are removed after.
inline ToolOutcome RunToolIn(std::vector<std::string> args, const std::string& dir) {
  const std::string out = dir + "/.out", err = dir + "/.err";
  ToolOutcome r;
  r.status = RunTool(std::move(args), out, err, dir);
  r.out = FileText(out);
  r.err = FileText(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

// Starts a program without waiting for it, its output and errors going to outPath.
inline pid_t StartTool(std::vector<std::string> args, const std::string& outPath = "/dev/null") {
  return SpawnTool(std::move(args), outPath, outPath, "");
}

inline std::string ToolOutput(std::vector<std::string> args, const std::string& scratch) {
  if (RunTool(std::move(args), scratch) != 0) {
    unlink(scratch.c_str());
    return "<failed>";
  }
  std::ifstream in(scratch, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(scratch.c_str());
  return s.str();
}

// The pages of the PDF as pdftotext -layout lays them out, each a list of
// lines (trailing blanks dropped); "<failed>" alone when it cannot be read.
inline std::vector<std::vector<std::string>> PdfPages(const std::string& pdf) {
  const std::string text = ToolOutput({"pdftotext", "-layout", pdf, "-"}, pdf + ".txt");
  std::vector<std::vector<std::string>> pages;
  if (text == "<failed>") return {{text}};
  std::vector<std::string> page;
  std::string line;
  auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    page.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\f') {
      if (!line.empty()) endLine();
      pages.push_back(page);
      page.clear();
    } else if (c == '\n') {
      endLine();
    } else {
      line += c;
    }
  }
  return pages;
}

// The page count pdfinfo reports; -1 when it cannot read the file.
inline int PdfPageCount(const std::string& pdf) {
  const std::string info = ToolOutput({"pdfinfo", pdf}, pdf + ".info");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

}  // namespace kvr::testing

namespace kvr::testing {

// One word as pdftotext -bbox places it, in points from the page's top left.
struct PdfWord {
  double xMin, yMin, xMax, yMax;
  std::string text;
};
struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

// The pages of the PDF with their sizes and words; empty when it cannot be read.
inline std::vector<PdfPage> PdfWords(const std::string& pdf) {
  const std::string html = ToolOutput({"pdftotext", "-bbox", pdf, "-"}, pdf + ".bbox");
  auto number = [](const std::string& tag, const char* name) {
    const size_t at = tag.find(std::string(name) + "=\"");
    return at == std::string::npos ? -1.0 : std::atof(tag.c_str() + at + std::strlen(name) + 2);
  };
  std::vector<PdfPage> pages;
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos;) {
    const size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = html.substr(at, end - at + 1);
    if (tag.rfind("<page ", 0) == 0) {
      pages.push_back({number(tag, "width"), number(tag, "height"), {}});
    } else if (tag.rfind("<word ", 0) == 0 && !pages.empty()) {
      const size_t close = html.find("</word>", end);
      if (close == std::string::npos) break;
      pages.back().words.push_back({number(tag, "xMin"), number(tag, "yMin"), number(tag, "xMax"), number(tag, "yMax"),
                                    html.substr(end + 1, close - end - 1)});
    }
    at = end + 1;
  }
  return pages;
}

}  // namespace kvr::testing
