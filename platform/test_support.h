// Test support: plays the user's part in message boxes and records what the
// program showed. Only tests include this.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/types.h"

namespace kvr::test {

struct RecordedMessageBox {
  HWND owner;
  std::string text;     // Windows-1252, as the program passed it
  std::string caption;  // empty for the default caption
  UINT flags;
};

// While one exists, every MessageBox is recorded and answered from the queue of
// answers (IDOK when the queue is empty) instead of being shown.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  void QueueAnswer(int button) { answers_.push_back(button); }
  const std::vector<RecordedMessageBox>& boxes() const { return boxes_; }
  // Texts only, for compact assertions.
  std::vector<std::string> texts() const;
  void Clear() { boxes_.clear(); }

  // Used by MessageBox.
  int Record(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

 private:
  std::vector<RecordedMessageBox> boxes_;
  std::deque<int> answers_;
};

// The recorder now in force, or nullptr.
MessageBoxRecorder* ActiveMessageBoxRecorder();

// While one exists, WinExec records its command lines and starts nothing;
// it answers with result (33, a started program, unless set otherwise).
class WinExecRecorder {
 public:
  WinExecRecorder();
  ~WinExecRecorder();
  WinExecRecorder(const WinExecRecorder&) = delete;
  WinExecRecorder& operator=(const WinExecRecorder&) = delete;

  const std::vector<std::string>& commandLines() const { return commandLines_; }
  void SetResult(UINT result) { result_ = result; }

  // Used by WinExec.
  UINT Record(LPCSTR commandLine, UINT show);

 private:
  std::vector<std::string> commandLines_;
  UINT result_ = 33;
};

WinExecRecorder* ActiveWinExecRecorder();

}  // namespace kvr::test
