#include "platform/test_support.h"

#include <algorithm>

#include "platform/user.h"

namespace kvr::test {
namespace {
// Stand-ins of one kind in order of creation; the newest one is in force.
template <typename T>
std::vector<T*>& Stack() {
  // Each type T gets a stack of its own.
  static std::vector<T*> stack;
  return stack;
}

template <typename T>
void Leave(T* standIn) {
  auto& stack = Stack<T>();
  stack.erase(std::remove(stack.begin(), stack.end(), standIn), stack.end());
}

template <typename T>
T* Newest() {
  const auto& stack = Stack<T>();
  return stack.empty() ? nullptr : stack.back();
}

}  // namespace

MessageBoxRecorder::MessageBoxRecorder() { Stack<MessageBoxRecorder>().push_back(this); }

MessageBoxRecorder::~MessageBoxRecorder() { Leave(this); }

std::vector<std::string> MessageBoxRecorder::texts() const {
  std::vector<std::string> out;
  out.reserve(boxes_.size());
  for (const RecordedMessageBox& box : boxes_) out.push_back(box.text);
  return out;
}

int MessageBoxRecorder::Record(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  boxes_.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", flags});
  // Prepared answers are used up in order; after the last one every box is answered with IDOK.
  if (answers_.empty()) return IDOK;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

MessageBoxRecorder* ActiveMessageBoxRecorder() { return Newest<MessageBoxRecorder>(); }

}  // namespace kvr::test

namespace kvr::test {
namespace {
WinExecRecorder* g_winExecRecorder = nullptr;
}  // namespace

WinExecRecorder::WinExecRecorder() { g_winExecRecorder = this; }
WinExecRecorder::~WinExecRecorder() {
  // An older recorder that ends must not clear the slot of a newer one.
  if (g_winExecRecorder == this) g_winExecRecorder = nullptr;
}

UINT WinExecRecorder::Record(LPCSTR commandLine, UINT) {
  commandLines_.emplace_back(commandLine != nullptr ? commandLine : "");
  return result_;
}

WinExecRecorder* ActiveWinExecRecorder() { return g_winExecRecorder; }

}  // namespace kvr::test

namespace kvr::test {

MountTableOverride::MountTableOverride(std::vector<kvr::volumes::MountedVolume> table) : table_(std::move(table)) {
  Stack<MountTableOverride>().push_back(this);
  kvr::volumes::ForgetVolumeLetters();
}

MountTableOverride::~MountTableOverride() {
  Leave(this);
  kvr::volumes::ForgetVolumeLetters();
}

const MountTableOverride* ActiveMountTableOverride() { return Newest<MountTableOverride>(); }

}  // namespace kvr::test
