#include "install_support/argument_text.h"

#include <gtest/gtest.h>

namespace lattix::install_support {
namespace {

TEST(JoinArguments, JoinsEverythingAfterTheProgramNameWithSingleBlanks) {
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"program"}), "");
  EXPECT_EQ(JoinArguments({"program", "/S"}), "/S");
  // An empty argument still takes its blank: the text is what the caller passed.
  EXPECT_EQ(JoinArguments({"program", "cmd=savefile_P_fi=my", "", "file.txt"}),
            "cmd=savefile_P_fi=my  file.txt");
}

}  // namespace
}  // namespace lattix::install_support
