// A private folder (mode 0700) for one test; it goes, with everything in it, when the test ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace lattix::testing {

class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(std::string_view prefix = "lattix-test");
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder &) = delete;
  ScopedTempFolder &operator=(const ScopedTempFolder &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace lattix::testing
