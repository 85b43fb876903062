// A test with a private folder to build trees in, and a folder beside them ("outside") that no
// deletion of a tree may reach.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "lattix_test/scoped_temp_folder.h"

namespace lattix::testing {

class TreeFixture : public ::testing::Test {
 protected:
  explicit TreeFixture(std::string_view prefix) : temp_(prefix) {}

  // A file at the relative path, its folders made.
  void Put(const std::filesystem::path &relative, const std::string &content = "x") const {
    std::filesystem::create_directories((temp_ / relative).parent_path());
    std::ofstream(temp_ / relative, std::ios::binary) << content;
  }
  // Whether anything, a dangling link too, is at the relative path.
  bool Exists(const std::filesystem::path &relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(temp_ / relative));
  }
  void PutOutside() const {
    Put("outside/sentinel");
    Put("outside/inner/sentinel");
  }
  void ExpectOutsideUntouched() const {
    EXPECT_TRUE(Exists("outside/sentinel"));
    EXPECT_TRUE(Exists("outside/inner/sentinel"));
  }

  ScopedTempFolder temp_;
};

}  // namespace lattix::testing
