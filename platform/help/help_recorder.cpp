/*
 * Keeps the live help recorders on one static stack, so that the newest is the active one and its
 * destruction makes the one before it active again.
 */
#include <algorithm>

#include "platform/help_test_support.h"

namespace kvr::test {
namespace {
// Recorders in order of creation; the newest one records.
std::vector<HelpRecorder*>& Recorders() {
  static std::vector<HelpRecorder*> stack;
  return stack;
}
}  // namespace

HelpRecorder::HelpRecorder(Mode mode) : mode_(mode) { Recorders().push_back(this); }

HelpRecorder::~HelpRecorder() {
  auto& stack = Recorders();
  // Removed by value rather than popped, so recorders may be destroyed in any order.
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

void HelpRecorder::Record(HWND owner, LPCSTR file, UINT command, DWORD data) {
  requests_.push_back({owner, file != nullptr ? file : "", command, data});
}

HelpRecorder* ActiveHelpRecorder() {
  auto& stack = Recorders();
  return stack.empty() ? nullptr : stack.back();
}

}  // namespace kvr::test
