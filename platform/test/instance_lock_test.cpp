#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace lattix::platform {
namespace {

TEST(InstanceLock, OneHolderPerNameUntilReleased) {
  const std::string name = "_Lattix_LockTest_";
  std::optional<InstanceLock> held = InstanceLock::Acquire(name);
  ASSERT_TRUE(held);
  EXPECT_FALSE(InstanceLock::Acquire(name));
  std::optional<InstanceLock> other = InstanceLock::Acquire(name + "other");
  EXPECT_TRUE(other);

  // A moved lock is still held; it goes with its last owner.
  InstanceLock moved = std::move(*held);
  held.reset();
  EXPECT_FALSE(InstanceLock::Acquire(name));
  { InstanceLock gone = std::move(moved); }
  EXPECT_TRUE(InstanceLock::Acquire(name));
}

}  // namespace
}  // namespace lattix::platform
