// Test support for help: records every WinHelp request. Only tests include this.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace kvr::test {

struct RecordedHelpRequest {
  HWND owner;
  std::string file;  // as the program passed it (Windows-1252); empty for none
  UINT command;
  DWORD data;
};

// While one exists, every WinHelp request is recorded. RecordOnly answers TRUE
// and shows nothing; RecordAndShow also hands the request to the viewer, for
// tests that look at the viewer itself. The newest recorder records.
class HelpRecorder {
 public:
  enum class Mode { RecordOnly, RecordAndShow };

  explicit HelpRecorder(Mode mode = Mode::RecordOnly);
  ~HelpRecorder();
  HelpRecorder(const HelpRecorder&) = delete;
  HelpRecorder& operator=(const HelpRecorder&) = delete;

  Mode mode() const { return mode_; }
  const std::vector<RecordedHelpRequest>& requests() const { return requests_; }
  void Clear() { requests_.clear(); }

  // Used by WinHelp.
  void Record(HWND owner, LPCSTR file, UINT command, DWORD data);

 private:
  Mode mode_;
  std::vector<RecordedHelpRequest> requests_;
};

// The recorder now in force, or nullptr.
HelpRecorder* ActiveHelpRecorder();

}  // namespace kvr::test
