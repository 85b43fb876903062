// Points the registry at hives of a test's own (LATTIX_REGISTRY_DIR) for the object's life.
// POSIX keeps them as files in a temporary folder; Windows as keys under HKCU named after that
// folder, which go with it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/registry.h"

namespace lattix::testing {

class ScopedTestHives {
 public:
  ScopedTestHives() = default;
  ~ScopedTestHives() { Clear(); }
  ScopedTestHives(const ScopedTestHives &) = delete;
  ScopedTestHives &operator=(const ScopedTestHives &) = delete;

  // Empties every hive of the test's own, as at the start.
  void Clear() {
#ifdef _WIN32
    using platform::Hive;
    const std::string location = platform::HiveLocation(Hive::kCurrentUser);
    const std::string prefix = std::string(platform::HiveName(Hive::kCurrentUser)) + "\\";
    const std::string tests_key = location.substr(prefix.size(), location.rfind('\\') - prefix.size());
    ScopedEnvironment real_registry("LATTIX_REGISTRY_DIR", std::nullopt);
    const platform::Expected<void> deleted =
        platform::RegistryDeleteTree(Hive::kCurrentUser, tests_key);
    EXPECT_TRUE(deleted || deleted.error().kind == platform::ErrorKind::kNotFound)
        << deleted.error().what;
#else
    for (const auto &entry : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove_all(entry.path());
    }
#endif
  }
  const std::filesystem::path &folder() const { return folder_.path(); }

 private:
  ScopedTempFolder folder_{"lattix-registry"};
  ScopedEnvironment store_{"LATTIX_REGISTRY_DIR", folder_.path().string()};
};

}  // namespace lattix::testing
