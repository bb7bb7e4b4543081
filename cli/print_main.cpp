// kvr-print: kvr print's own program, the one part of kvr that draws (Qt,
// without a display). kvr runs it with the arguments after "print".
#include "cli/cli_common.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt's font cache (fontconfig) keeps memory to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// and says nothing of it on standard error, which belongs to kvr's messages.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) { return kvr::cli::CommandPrint(argc - 1, argv + 1); }
