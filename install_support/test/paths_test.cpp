#include "install_support/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/known_folders.h"

namespace lattix::install_support {
namespace {

// A path written with '/' in the system's own form.
std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

TEST(ParentFolder, IsTheTextBeforeTheLastSeparator) {
  EXPECT_EQ(ParentFolder(Native("/opt/Norvane/Lattix/LattixService")),
            Native("/opt/Norvane/Lattix"));
  EXPECT_EQ(ParentFolder(Native("/opt/Talvora/dex/AMdexMain.so")), Native("/opt/Talvora/dex"));
  EXPECT_EQ(ParentFolder(Native("/LattixService")), "");
  EXPECT_EQ(ParentFolder("LattixService"), "");
  EXPECT_EQ(ParentFolder(Native("/opt/dir/")), Native("/opt/dir"));
  EXPECT_EQ(ParentFolder(""), "");
}

TEST(JoinPath, PutsOneSeparatorBetween) {
  EXPECT_EQ(JoinPath(Native("/opt/x"), "RootCA.crt"), Native("/opt/x/RootCA.crt"));
  // An empty folder gives a path at the root: callers that take folders from outside refuse
  // an empty one before they join.
  EXPECT_EQ(JoinPath("", "x"), Native("/x"));
}

}  // namespace
}  // namespace lattix::install_support
