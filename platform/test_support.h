// Test support: plays the user's part in message boxes and records what the
// program showed. Only tests include this.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/volumes.h"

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

// While one exists, the mount table is the one given here in place of the
// host's, labels and UUIDs as given, and the letters given to volumes start
// afresh (at its creation and at its end). Set changes the table, as a disk
// that is plugged in, taken out or mounted elsewhere does.
class MountTableOverride {
 public:
  explicit MountTableOverride(std::vector<kvr::volumes::MountedVolume> table = {});
  ~MountTableOverride();
  MountTableOverride(const MountTableOverride&) = delete;
  MountTableOverride& operator=(const MountTableOverride&) = delete;

  void Set(std::vector<kvr::volumes::MountedVolume> table) { table_ = std::move(table); }
  const std::vector<kvr::volumes::MountedVolume>& table() const { return table_; }

 private:
  std::vector<kvr::volumes::MountedVolume> table_;
};

const MountTableOverride* ActiveMountTableOverride();

}  // namespace kvr::test
