// Starting a program, as the program's launch asks for it.
#pragma once
#include <string>

#include "platform/types.h"

// Starts the program named by the command line's first space-delimited word
// (looked up on PATH unless it names a path), with the rest of the line, when
// there is any, as one argument: a document name, turned into its host path.
// Never through a shell; the program runs on its own and is not waited for.
// Returns a value above 31 when it started, else 2 (program or document not
// found) or 0 (no resources).
UINT WinExec(LPCSTR commandLine, UINT show);

namespace kvr::exec {
// Host path of the program that name stands for on PATH, empty when none.
std::string FindOnPath(const char* name);
}  // namespace kvr::exec
