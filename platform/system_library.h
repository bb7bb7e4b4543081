// A system library loaded when its first user needs it rather than with the
// program: every library the program is linked with is mapped and relocated
// before main, by commands that never call it too.
//
// The user declares the entry points it calls and looks each one up here; a
// library that is missing, or lacks one of them, gives the loader's reason,
// and the user goes without it.
#pragma once
#include <string>

namespace kvr::host {

class SystemLibrary {
 public:
  // Loads the library by its soname ("libmount.so.1"), as the dynamic loader
  // finds a linked one, for the rest of the process.
  explicit SystemLibrary(const char* soname);
  ~SystemLibrary();
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // The entry point called name, cast to the caller's declaration of it;
  // null when the library is missing or lacks it (the first such miss is
  // kept as the error).
  template <typename Function>
  void Find(const char* name, Function** entry) {
    *entry = reinterpret_cast<Function*>(Address(name));
  }

  // True when the library loaded and every entry point asked for was found.
  bool ok() const { return error_.empty(); }
  // Why not, as the dynamic loader says it ("libmount.so.1: cannot open shared
  // object file: ..."); empty when ok().
  const std::string& error() const { return error_; }

 private:
  void* Address(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace kvr::host
