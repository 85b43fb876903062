// Shared by the dispatch tests: a private registry, the plug-ins' record file, and the module
// entries of the test plug-ins.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"

namespace lattix::test {

class DispatchFixture {
 public:
  // Configuration goes to the product key of product (vendor talvora).
  explicit DispatchFixture(std::string product = "mirelle");

  const std::filesystem::path &dir() const { return dir_.path(); }
  std::string log_path() const { return (dir_ / "plugins.log").string(); }

  // The product key's default value, in HKEY_LOCAL_MACHINE.
  void SetDefault(const std::string &text) const;
  // One module value of the product key.
  void SetModule(const std::string &module, const std::string &text) const;
  // "PATH|DIGEST" for a plug-in file of the product, vendor talvora.
  std::string EntryFor(const std::string &path) const;
  const std::string &product() const { return product_; }

  // The lines the plug-ins recorded so far; and how many equal line.
  std::vector<std::string> Log() const;
  int Count(const std::string &line) const;

  // A copy of the program file in the fixture's folder, with or without a valid reference.
  std::string CopyProgram(const std::string &program, bool with_reference) const;
  // Writes program + ".sig" holding the program's SHA-256.
  static void WriteReference(const std::string &program);

 private:
  std::string product_;
  testing::ScopedTempFolder dir_{"lattix-dispatch"};
  testing::ScopedTestHives hives_;
  testing::ScopedEnvironment plugin_log_;
};

}  // namespace lattix::test
