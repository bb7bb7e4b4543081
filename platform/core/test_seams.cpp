#include "platform/core/test_seams.h"

#include <algorithm>

#include "platform/user.h"

namespace kvr::test {
namespace {
// Stand-ins of one kind in order of creation; the newest one is in force.
template <typename T>
std::vector<T*>& Stack() {
  static std::vector<T*> stack;
  return stack;
}

template <typename T>
void Remove(T* standIn) {
  auto& stack = Stack<T>();
  stack.erase(std::remove(stack.begin(), stack.end(), standIn), stack.end());
}

template <typename T>
T* Newest() {
  const auto& stack = Stack<T>();
  return stack.empty() ? nullptr : stack.back();
}

WinExecRecorder* g_winExecRecorder = nullptr;

}  // namespace

namespace seams {
void Enter(MessageBoxRecorder* recorder) { Stack<MessageBoxRecorder>().push_back(recorder); }
void Leave(MessageBoxRecorder* recorder) { Remove(recorder); }
void Enter(WinExecRecorder* recorder) { g_winExecRecorder = recorder; }
void Leave(WinExecRecorder* recorder) {
  if (g_winExecRecorder == recorder) g_winExecRecorder = nullptr;
}
void Enter(MountTableOverride* table) { Stack<MountTableOverride>().push_back(table); }
void Leave(MountTableOverride* table) { Remove(table); }
}  // namespace seams

int MessageBoxRecorder::Record(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  boxes_.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", flags});
  if (answers_.empty()) return IDOK;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

MessageBoxRecorder* ActiveMessageBoxRecorder() { return Newest<MessageBoxRecorder>(); }

UINT WinExecRecorder::Record(LPCSTR commandLine, UINT) {
  commandLines_.emplace_back(commandLine != nullptr ? commandLine : "");
  return result_;
}

WinExecRecorder* ActiveWinExecRecorder() { return g_winExecRecorder; }

const MountTableOverride* ActiveMountTableOverride() { return Newest<MountTableOverride>(); }

}  // namespace kvr::test
