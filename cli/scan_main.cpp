// kvr-scan: kvr scan's own program, the one part of kvr that loads SANE and
// Tesseract. kvr runs it with the arguments after "scan", Kavrel's File >
// Scan with --pdf and --progress.
#include "cli/cli_common.h"

#if defined(__SANITIZE_ADDRESS__)
// SANE's backends keep blocks to the end, held by their statics; sane_exit
// unloads them, and what they held then looks leaked, with no module to name
// in a suppression. The sanitizer's other checks stay on.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return kvr::cli::FinishStandardOutput(kvr::cli::CommandScan(argc - 1, argv + 1), 1); }
