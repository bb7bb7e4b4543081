// Where the core's calls meet the stand-ins of platform/test_support.h: the
// stand-ins a test holds, newest in force. The core asks here (MessageBox,
// WinExec, the mount table); the stand-ins' own code, which puts itself here,
// is the tests' target kvr_platform_test_support.
#pragma once

#include "platform/test_support.h"

namespace kvr::test::seams {

void Enter(MessageBoxRecorder* recorder);
void Leave(MessageBoxRecorder* recorder);
void Enter(WinExecRecorder* recorder);
void Leave(WinExecRecorder* recorder);
void Enter(MountTableOverride* table);
void Leave(MountTableOverride* table);

}  // namespace kvr::test::seams
