// A loaded shared library (.so / .dll), unloaded when its owner goes. One default-made, moved
// from or unloaded is empty.
#pragma once

#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// How a shared library's file name ends on this system.
#ifdef _WIN32
inline constexpr char kSharedLibrarySuffix[] = ".dll";
#else
inline constexpr char kSharedLibrarySuffix[] = ".so";
#endif

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary &&other) noexcept;
  DynamicLibrary &operator=(DynamicLibrary &&other) noexcept;
  DynamicLibrary(const DynamicLibrary &) = delete;
  DynamicLibrary &operator=(const DynamicLibrary &) = delete;

  // Loads by path. The library's own dependencies are looked up beside it (the altered search
  // path; plug-ins carry RPATH $ORIGIN on POSIX). A failure says why in the loader's words
  // (dlerror on POSIX).
  static Expected<DynamicLibrary> Load(const std::string &path);

  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported symbol, or null.
  void *Symbol(const char *name) const;
  // Unloads now; the object is then empty.
  void Unload();

  template <typename Fn>
  Fn Function(const char *name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  explicit DynamicLibrary(void *handle) : handle_(handle) {}
  void *handle_ = nullptr;
};

}  // namespace lattix::platform
