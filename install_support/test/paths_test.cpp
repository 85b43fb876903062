#include "install_support/paths.h"

#include <gtest/gtest.h>

namespace lattix::install_support {
namespace {

TEST(ParentFolder, IsTheTextBeforeTheLastSeparator) {
  EXPECT_EQ(ParentFolder("/opt/Norvane/Lattix/LattixService"), "/opt/Norvane/Lattix");
  EXPECT_EQ(ParentFolder("/opt/Talvora/dex/AMdexMain.so"), "/opt/Talvora/dex");
  EXPECT_EQ(ParentFolder("/LattixService"), "");
  EXPECT_EQ(ParentFolder("LattixService"), "");
  EXPECT_EQ(ParentFolder("/opt/dir/"), "/opt/dir");
  EXPECT_EQ(ParentFolder(""), "");
}

TEST(JoinPath, PutsOneSeparatorBetween) {
  EXPECT_EQ(JoinPath("/opt/x", "RootCA.crt"), "/opt/x/RootCA.crt");
  // An empty folder gives a path at the root: callers that take folders from outside refuse
  // an empty one before they join.
  EXPECT_EQ(JoinPath("", "x"), "/x");
}

}  // namespace
}  // namespace lattix::install_support
