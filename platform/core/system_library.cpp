#include "platform/system_library.h"

#include <dlfcn.h>

namespace kvr::host {

namespace {
std::string LoaderError(const char* fallback) {
  const char* why = dlerror();
  return why != nullptr && *why != '\0' ? std::string(why) : std::string(fallback);
}
}  // namespace

SystemLibrary::SystemLibrary(const char* soname) {
  // Bound at once, as the program's own links are (-z now): a missing entry
  // point shows here, not as a crash at its first call.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = LoaderError(soname);
}

// Kept loaded for the life of the process: its functions may still be
// called while the program ends (other objects' destructors, threads).
SystemLibrary::~SystemLibrary() = default;

void* SystemLibrary::Address(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr && error_.empty()) error_ = LoaderError(name);
  return address;
}

}  // namespace kvr::host
