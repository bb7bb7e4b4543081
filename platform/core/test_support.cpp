#include "platform/test_support.h"

#include "platform/core/test_seams.h"

namespace kvr::test {

MessageBoxRecorder::MessageBoxRecorder() { seams::Enter(this); }

MessageBoxRecorder::~MessageBoxRecorder() { seams::Leave(this); }

std::vector<std::string> MessageBoxRecorder::texts() const {
  std::vector<std::string> out;
  out.reserve(boxes_.size());
  for (const RecordedMessageBox& box : boxes_) out.push_back(box.text);
  return out;
}

WinExecRecorder::WinExecRecorder() { seams::Enter(this); }
WinExecRecorder::~WinExecRecorder() { seams::Leave(this); }

MountTableOverride::MountTableOverride(std::vector<kvr::volumes::MountedVolume> table) : table_(std::move(table)) {
  seams::Enter(this);
  kvr::volumes::ForgetVolumeLetters();
}

MountTableOverride::~MountTableOverride() {
  seams::Leave(this);
  kvr::volumes::ForgetVolumeLetters();
}

}  // namespace kvr::test
