// Running kvr-scan from Kavrel: the scan happens in a process of its own, so
// that SANE's backends and Tesseract load only when someone scans, and a
// backend that hangs or crashes takes down no more than the scan.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kvr::scan {

// kvr-scan's host path: beside the program, in its install's libexec/kavrel,
// or, for a program inside the build tree, the one built there. Empty when
// there is none.
std::string ScanProgramPath();

// Runs kvr-scan with the arguments, giving each line of its standard output
// to line as it comes; idle() is called at least every 50 ms while it runs,
// and once it returns false kvr-scan is asked to stop (SIGTERM; it cancels
// the scan and writes nothing). Its standard error is kept in errors. Returns
// its exit status; -1 when it could not be started or did not end normally.
int RunScanProgram(const std::vector<std::string>& args, const std::function<void(const std::string& line)>& line,
                   const std::function<bool()>& idle, std::string* errors);

// A scratch directory of the user's ($TMPDIR, else /tmp) named PREFIX-XXXXXX,
// for one scan: removed with the scan in it when this ends.
class ScanScratch {
 public:
  explicit ScanScratch(const char* prefix);
  ~ScanScratch();
  ScanScratch(const ScanScratch&) = delete;
  ScanScratch& operator=(const ScanScratch&) = delete;
  bool made() const { return !dir_.empty(); }
  std::string pdf() const { return dir_ + "/scan.pdf"; }

 private:
  std::string dir_;
};

}  // namespace kvr::scan
