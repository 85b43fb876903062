/*
 * Checks that DispatchRef keeps its reference counts straight, using a fake object that lives on
 * the test's stack. A test passes the object's address as a host tag to FromHostTag, then shares,
 * moves or drops the refs it gets and reads the fake's public count after the steps. The refs that
 * took a reference live in an inner scope, so that the count read after it must be back at the
 * creator's one.
 */
#include "platform/dispatch_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace lattix::platform {
namespace {

// Counts its references; answers IDispatch only when told to.
class FakeObject final : public UnknownObject {
 public:
  explicit FakeObject(bool has_dispatch) : has_dispatch_(has_dispatch) {}

  std::int32_t LATTIX_COM_CALL QueryInterface(const InterfaceId &iid, void **object) override {
    if ((iid == kIidDispatch && has_dispatch_) || iid == kIidUnknown) {
      // The caller gets a reference of its own: the count goes from 1 to 2, and the ref must give
      // that one back.
      AddRef();
      *object = static_cast<UnknownObject *>(this);
      return kResultOk;
    }
    *object = nullptr;
    return kResultNoInterface;
  }
  std::uint32_t LATTIX_COM_CALL AddRef() override { return ++count; }
  // Deletes nothing even at zero, as the object is a local of the test; the count stays readable.
  std::uint32_t LATTIX_COM_CALL Release() override { return --count; }

  std::uint32_t count = 1;  // the creator's reference

 private:
  bool has_dispatch_;
};

std::uintptr_t TagOf(FakeObject &object) {
  // Cast to the base first, so the number is the same UnknownObject address that QueryInterface
  // hands out.
  return reinterpret_cast<std::uintptr_t>(static_cast<UnknownObject *>(&object));
}

TEST(DispatchRef, QueryTakesOneReferenceAndReleasesItOnDestruction) {
  FakeObject object(true);
  {
    Expected<DispatchRef> ref = DispatchRef::FromHostTag(TagOf(object));
    ASSERT_TRUE(ref) << ref.error().what;
    ASSERT_TRUE(*ref);
    EXPECT_EQ(ref->Tag(), TagOf(object));
    EXPECT_EQ(object.count, 2u);
  }
  EXPECT_EQ(object.count, 1u);
}

TEST(DispatchRef, ObjectWithoutDispatchOrNullTagIsNotFound) {
  FakeObject object(false);
  const Expected<DispatchRef> without = DispatchRef::FromHostTag(TagOf(object));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(object.count, 1u);
  const Expected<DispatchRef> null_tag = DispatchRef::FromHostTag(0);
  ASSERT_FALSE(null_tag);
  EXPECT_EQ(null_tag.error().kind, ErrorKind::kNotFound);
  const DispatchRef none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Tag(), 0u);
  EXPECT_FALSE(none.Share());
}

TEST(DispatchRef, ShareAddsAReferenceMoveTransfersIt) {
  FakeObject object(true);
  {
    Expected<DispatchRef> made = DispatchRef::FromHostTag(TagOf(object));
    ASSERT_TRUE(made) << made.error().what;
    DispatchRef first = std::move(*made);
    DispatchRef second = first.Share();
    // One each for the creator, first and second; made was moved from and holds none.
    EXPECT_EQ(object.count, 3u);
    DispatchRef moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_EQ(object.count, 3u);
    moved = std::move(second);  // the overwritten reference is released
    // moved gave up its own reference and took over second's: 3 - 1 = 2.
    EXPECT_EQ(object.count, 2u);
  }
  EXPECT_EQ(object.count, 1u);
}

}  // namespace
}  // namespace lattix::platform
