/*
 * Owns a handle from dlopen and closes it when the owner goes, is unloaded or is assigned another
 * library. Pointers got from Symbol must not be used after that.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace lattix::platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary &DynamicLibrary::operator=(DynamicLibrary &&other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Expected<DynamicLibrary> DynamicLibrary::Load(const std::string &path) {
  if (path.empty()) return Error{0, "empty path"};
  // RTLD_NOW reports unresolved functions here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups by others.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *text = dlerror();
    return Error{0, text != nullptr ? text : "cannot load library"};
  }
  return DynamicLibrary(handle);
}

void *DynamicLibrary::Symbol(const char *name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::Unload() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace lattix::platform
