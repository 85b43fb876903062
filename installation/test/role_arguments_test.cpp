/*
 * Runs the key reader over arguments with blanks, a NUL, a missing key and a wrong role, then
 * feeds it a built argument to show that the two functions agree.
 */
#include "installation/role_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lattix::installation {
namespace {

TEST(RoleArguments, TheKeyIsTheFirstWordAfterTheRole) {
  struct Case {
    // A std::string rather than a C string, so that a row can carry a NUL inside the argument; the
    // explicit length in that row keeps the text after it.
    std::string argument;
    std::optional<std::string> key;
  };
  for (const Case &c : std::vector<Case>{
           {"-c/talvora.mirelle", "talvora.mirelle"},
           {"-c/ \t talvora.mirelle extra", "talvora.mirelle"},
           {std::string("-c/talvora\0.mirelle", 18), "talvora"},
           {"-c/", std::nullopt},
           {"-c/   ", std::nullopt},
           {"-e/talvora.mirelle", std::nullopt},  // another role
           {"c/talvora.mirelle", std::nullopt},
       }) {
    EXPECT_EQ(RoleArgumentKey(c.argument, kModuleHostRole), c.key) << c.argument;
  }
  EXPECT_EQ(RoleArgumentKey(ModuleHostArgument("a.b"), kModuleHostRole), "a.b");
  EXPECT_EQ(RoleArgumentKey("-e/a.b", kEndModuleRole), "a.b");
}

}  // namespace
}  // namespace lattix::installation
