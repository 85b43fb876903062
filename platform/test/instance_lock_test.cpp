#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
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

TEST(InstanceLock, IsHeldSeesTheHolderWithoutTakingTheLock) {
  // Its own name, so a test run beside this one cannot hold it.
  const std::string name = "_Lattix_HeldTest_" + std::to_string(std::random_device()());
  EXPECT_FALSE(InstanceLock::IsHeld(name));
  {
    std::optional<InstanceLock> held = InstanceLock::Acquire(name);
    ASSERT_TRUE(held);
    EXPECT_TRUE(InstanceLock::IsHeld(name));
    // Asking twice changes nothing: the lock stays with its holder.
    EXPECT_TRUE(InstanceLock::IsHeld(name));
    EXPECT_FALSE(InstanceLock::Acquire(name));
    // A name that only starts like the held one is another lock.
    EXPECT_FALSE(InstanceLock::IsHeld(name + "x"));
    EXPECT_FALSE(InstanceLock::IsHeld(name.substr(0, name.size() - 1)));
  }
  EXPECT_FALSE(InstanceLock::IsHeld(name));
  // The check left nothing behind that would keep the next holder out.
  EXPECT_TRUE(InstanceLock::Acquire(name));
}

}  // namespace
}  // namespace lattix::platform
