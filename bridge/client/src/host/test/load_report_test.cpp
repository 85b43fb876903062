#include "host/load_report.h"

#include <gtest/gtest.h>

#include <string>

namespace lattix {
namespace {

TEST(LoadFailureLine, PageTextCannotForgeOrFloodALine) {
  const struct {
    std::string module;
    std::string reason;
    std::string line;
  } cases[] = {
      {"dex", "why", "LattixService: plug-in v.p.dex not loaded: why\n"},
      // A line break and DEL escaped; a backslash kept.
      {"a\nLattixService: b", "r\x7f",
       "LattixService: plug-in v.p.a\\x0aLattixService: b not loaded: r\\x7f\n"},
      {"a", "C:\\Talvora\\dex.dll",
       "LattixService: plug-in v.p.a not loaded: C:\\Talvora\\dex.dll\n"},
      // Cut: 300 characters of the plug-in's key, 1000 of the reason.
      {std::string(5000, 'm'), std::string(5000, 'r'),
       "LattixService: plug-in v.p." + std::string(296, 'm') +
           "... not loaded: " + std::string(1000, 'r') + "...\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LoadFailureLine(ModuleId{"v", "p", c.module}, c.reason), c.line)
        << c.module.substr(0, 20);
  }
}

}  // namespace
}  // namespace lattix
