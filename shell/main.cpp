// kavrel: the program's entry. The command tail is every argument joined with
// blanks, used as typed.
#include <string>

#include "platform/text_codec.h"
#include "platform/user.h"
#include "resources/kvr_resources.h"
#include "shell/kvr_shell.h"

int main(int argc, char** argv) {
  const HINSTANCE instance = kvr::ui::Startup(argc, argv);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  tail = kvr::text::Utf8ToAnsi(tail).substr(0, 127);
  const HINSTANCE previous = ClaimSingleInstance(SingleInstanceLockPath().c_str()) ? 0 : 1;
  RegisterKvrResources();
  return KvrWinMain(instance, previous, tail.c_str(), SW_SHOWNORMAL);
}
