#include "install_support/argument_text.h"

#include <gtest/gtest.h>

namespace lattix::install_support {
namespace {

TEST(JoinArguments, JoinsEverythingAfterTheProgramNameWithSingleBlanks) {
  const char *none[] = {"program"};
  const char *one[] = {"program", "/S"};
  const char *several[] = {"program", "cmd=savefile_P_fi=my", "", "file.txt"};
  EXPECT_EQ(JoinArguments(1, none), "");
  EXPECT_EQ(JoinArguments(2, one), "/S");
  // An empty argument still takes its blank: the text is what the caller passed.
  EXPECT_EQ(JoinArguments(4, several), "cmd=savefile_P_fi=my  file.txt");
}

}  // namespace
}  // namespace lattix::install_support
