#include "platform/test_support.h"

#include <algorithm>

#include "platform/user.h"

namespace kvr::test {
namespace {
// Recorders in order of creation; the newest one answers.
std::vector<MessageBoxRecorder*>& Recorders() {
  static std::vector<MessageBoxRecorder*> stack;
  return stack;
}
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() { Recorders().push_back(this); }

MessageBoxRecorder::~MessageBoxRecorder() {
  auto& stack = Recorders();
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

std::vector<std::string> MessageBoxRecorder::texts() const {
  std::vector<std::string> out;
  out.reserve(boxes_.size());
  for (const RecordedMessageBox& box : boxes_) out.push_back(box.text);
  return out;
}

int MessageBoxRecorder::Record(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  boxes_.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", flags});
  if (answers_.empty()) return IDOK;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

MessageBoxRecorder* ActiveMessageBoxRecorder() {
  auto& stack = Recorders();
  return stack.empty() ? nullptr : stack.back();
}

}  // namespace kvr::test

namespace kvr::test {
namespace {
WinExecRecorder* g_winExecRecorder = nullptr;
}  // namespace

WinExecRecorder::WinExecRecorder() { g_winExecRecorder = this; }
WinExecRecorder::~WinExecRecorder() {
  if (g_winExecRecorder == this) g_winExecRecorder = nullptr;
}

UINT WinExecRecorder::Record(LPCSTR commandLine, UINT) {
  commandLines_.emplace_back(commandLine != nullptr ? commandLine : "");
  return result_;
}

WinExecRecorder* ActiveWinExecRecorder() { return g_winExecRecorder; }

}  // namespace kvr::test

namespace kvr::test {
namespace {
// Tables in order of creation; the newest one is in force.
std::vector<MountTableOverride*>& MountTables() {
  static std::vector<MountTableOverride*> stack;
  return stack;
}
}  // namespace

MountTableOverride::MountTableOverride(std::vector<kvr::volumes::MountedVolume> table) : table_(std::move(table)) {
  MountTables().push_back(this);
  kvr::volumes::ForgetVolumeLetters();
}

MountTableOverride::~MountTableOverride() {
  auto& stack = MountTables();
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  kvr::volumes::ForgetVolumeLetters();
}

const MountTableOverride* ActiveMountTableOverride() {
  const auto& stack = MountTables();
  return stack.empty() ? nullptr : stack.back();
}

}  // namespace kvr::test
