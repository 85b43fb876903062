/*
 * Makes a folder with a random name under the system's temporary directory and deletes it with its
 * contents when the object goes.
 */
#include "lattix_test/scoped_temp_folder.h"

#include <random>
#include <stdexcept>
#include <string>

namespace lattix::testing {

ScopedTempFolder::ScopedTempFolder(std::string_view prefix) {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(random()) + std::to_string(random()));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so a taken name leads to
    // another attempt and is not adopted.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

ScopedTempFolder::~ScopedTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lattix::testing
