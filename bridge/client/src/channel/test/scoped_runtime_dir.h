// A fresh, private runtime dir for one test: pipes made during the test live there, and the
// folder goes with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace lattix::testing {

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() {
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("lattix-test-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    setenv("LATTIX_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    unsetenv("LATTIX_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedRuntimeDir(const ScopedRuntimeDir &) = delete;
  ScopedRuntimeDir &operator=(const ScopedRuntimeDir &) = delete;

  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lattix::testing
