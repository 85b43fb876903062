#include "text_rules.h"

#include <gtest/gtest.h>

namespace lattix::dex::uninstall {
namespace {

TEST(ModuleListWithoutDex, KeepsTheOtherModulesInOrder) {
  struct Case {
    const char *default_value;
    const char *list;
  } cases[] = {
      {"list:dex,other,,dex", "list:other"},
      {"list:a,dex,b", "list:a,b"},
      {"list:dex", ""},
      {"list:dex,,dex", ""},
      {"list:", ""},
      {"/opt/Talvora/dex/AMdexMain.so|digest", ""},  // serves every module: cleared too
      {"", ""},
      {"lis", ""},
      {"LIST:a", ""},                      // the prefix is case-sensitive
      {"list:Dex, dex", "list:Dex, dex"},  // so are the names; blanks belong to them
      {"list:a,list:b", "list:a,b"},       // every "list:" goes
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ModuleListWithoutDex(c.default_value), c.list) << c.default_value;
  }
}

TEST(ModuleFilePath, IsTheFirstFieldOfTheModuleValue) {
  EXPECT_EQ(ModuleFilePath("/opt/Talvora/dex/AMdexMain.so|abc=|more"),
            "/opt/Talvora/dex/AMdexMain.so");
  EXPECT_EQ(ModuleFilePath("/opt/x.so"), "/opt/x.so");
  EXPECT_EQ(ModuleFilePath("|abc"), "");
  EXPECT_EQ(ModuleFilePath(""), "");
}

}  // namespace
}  // namespace lattix::dex::uninstall
