// kavrel: the program's entry. The command tail is every argument joined with
// blanks, used as typed.
#include <string>

#include "platform/user.h"
#include "resources/kvr_resources.h"
#include "shell/kvr_shell.h"

int main(int argc, char** argv) {
  const HINSTANCE instance = kvr::ui::Startup(argc, argv);
  std::string tail, refusal;
  if (!CommandTailFromArguments(argc, argv, &tail, &refusal)) {
    MessageBox(0, refusal.c_str(), nullptr, MB_OK | MB_ICONQUESTION);
    return 1;
  }
  const HINSTANCE previous = ClaimSingleInstance(SingleInstanceLockPath().c_str()) ? 0 : 1;
  RegisterKvrResources();
  return KvrWinMain(instance, previous, tail.c_str(), SW_SHOWNORMAL);
}
