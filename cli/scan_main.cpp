// kvr-scan: kvr scan's own program, the one part of kvr that loads SANE and
// Tesseract. kvr runs it with the arguments after "scan".
#include "cli/cli_common.h"

int main(int argc, char** argv) { return kvr::cli::FinishStandardOutput(kvr::cli::CommandScan(argc - 1, argv + 1), 1); }
