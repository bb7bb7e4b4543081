// What the host answers where the user's profile is silent, as the entries
// the system itself writes would.
#include <strings.h>

#include <vector>

#include "platform/core/profile_internal.h"
#include "platform/exec.h"
#include "platform/profile.h"

namespace kvr::profile {

namespace {
std::vector<HostAnswerHook>& Hooks() {
  static std::vector<HostAnswerHook> hooks;
  return hooks;
}
}  // namespace

void AddHostAnswer(HostAnswerHook answer) {
  if (answer != nullptr) Hooks().push_back(answer);
}

std::optional<std::string> HostAnswer(const char* section, const char* key) {
  if (section == nullptr || key == nullptr || *key == '\0') return std::nullopt;
  // [Extensions] EXT: the desktop's opener, which picks the application the
  // user chose for the file's type. The caret stands for the document's name.
  if (strcasecmp(section, "Extensions") == 0) {
    if (kvr::exec::FindOnPath("xdg-open").empty()) return std::nullopt;
    return std::string("xdg-open ^.") + key;
  }
  for (HostAnswerHook hook : Hooks()) {
    std::string value;
    if (hook(section, key, &value)) return value;
  }
  return std::nullopt;
}

}  // namespace kvr::profile
