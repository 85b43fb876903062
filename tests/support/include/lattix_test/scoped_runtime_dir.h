// A fresh, private runtime dir for one test: pipes and locks made during the test live there,
// and LATTIX_RUNTIME_DIR names it until the test ends.
#pragma once

#include <filesystem>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"

namespace lattix::testing {

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() : variable_("LATTIX_RUNTIME_DIR", folder_.path().string()) {}

  const std::filesystem::path &path() const { return folder_.path(); }

 private:
  ScopedTempFolder folder_{"lattix-runtime"};
  ScopedEnvironment variable_;
};

}  // namespace lattix::testing
