// Every test process gets a temporary directory of its own: $TMPDIR points
// into it, and so do $XDG_RUNTIME_DIR (where Qt and the single-copy lock
// keep their files) and $XDG_CACHE_HOME (the kept texts of documents). After the last test, whatever a test left there fails
// the run, and the directory goes.
#pragma once
#include <string>

namespace kvr::testing {

// Call first thing in main, before Qt starts. Returns a directory inside the
// private one that the suite's main may keep files in for the whole run.
std::string UsePrivateTempDirectory();

}  // namespace kvr::testing
