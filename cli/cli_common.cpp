#include "cli/cli_common.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos.h"
#include "platform/text_codec.h"
#include "common/settings.h"
#include "store/folder.h"

namespace kvr::cli {

Args ParseArgs(int argc, char** argv, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flagOptions) {
  Args args;
  auto contains = [](const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  bool onlyPositional = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (onlyPositional || a.size() < 2 || a[0] != '-') {
      args.positional.push_back(a);
    } else if (a == "--") {
      onlyPositional = true;
    } else if (a == "--help" || a == "-h") {
      args.help = true;
    } else if (contains(valueOptions, a)) {
      if (i + 1 >= argc) {
        args.error = "?Missing value for " + a;
        return args;
      }
      args.options.emplace_back(a, argv[++i]);
    } else if (contains(flagOptions, a)) {
      args.options.emplace_back(a, "");
    } else {
      args.error = "?Unknown option " + a;
      return args;
    }
  }
  return args;
}

const std::string* Option(const Args& args, const std::string& name) {
  const std::string* found = nullptr;
  for (const auto& [key, value] : args.options) {
    if (key == name) found = &value;  // the last one given wins
  }
  return found;
}

std::optional<int> Screen(const Args& args, const char* help, size_t minPositional, size_t maxPositional,
                          const char* usageError) {
  if (args.help) {
    std::fputs(help, stdout);
    return 0;
  }
  if (!args.error.empty()) return Fail(args.error);
  if (args.positional.size() < minPositional || args.positional.size() > maxPositional) return Fail(usageError);
  return std::nullopt;
}

bool Flag(const Args& args, const std::string& name) { return Option(args, name) != nullptr; }

int Fail(const std::string& ansiText) {
  std::fprintf(stderr, "%s\n", kvr::text::AnsiToUtf8(ansiText).c_str());
  return 1;
}

int FailHost(const std::string& hostText) {
  std::fprintf(stderr, "%s\n", hostText.c_str());
  return 1;
}

void PrintLine(const std::string& ansiText) { std::printf("%s\n", kvr::text::AnsiToUtf8(ansiText).c_str()); }

std::optional<std::string> FolderNameFromArgument(const std::string& folder) {
  const kvr::dos::OutsideName taken = kvr::dos::TakeOutsideName(folder, kNameRoom);
  if (taken.refusal != kvr::dos::Refusal::None) {
    FailHost(taken.message);
    return std::nullopt;
  }
  return taken.dos;
}

bool OpenFolderForCommand(const std::string& folder) {
  LoadSettings();
  const std::optional<std::string> name = FolderNameFromArgument(folder);
  return name && OpenFolder(name->c_str());
}

}  // namespace kvr::cli
