/*
 * Pins down Expected as the result of calls that may fail: it holds a value or an Error, and
 * success is asked separately from what the value says. Named supplies both outcomes for a plain
 * string; the other tests take a move-only value, void, and bool, where a successful answer can
 * itself be false.
 */
#include "platform/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace lattix::platform {
namespace {

// `if (exists)` on an Expected<bool> would test the success, not the answer: it must not compile.
static_assert(!std::is_constructible_v<bool, Expected<bool>>);
// With an int the test for success compiles, so the refusal above is not one for every value type.
static_assert(std::is_constructible_v<bool, Expected<int>>);

Expected<std::string> Named(bool found) {
  if (!found) return Error{2, "no such name", ErrorKind::kNotFound};
  return "value";  // made in place from what makes a string
}

TEST(Expected, HoldsTheValueOrTheErrorWithItsKind) {
  const Expected<std::string> found = Named(true);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "value");
  EXPECT_EQ(found->size(), 5u);
  EXPECT_EQ(found.value_or("fallback"), "value");

  const Expected<std::string> missing = Named(false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().native_code, 2);
  EXPECT_EQ(missing.error().what, "no such name");
  EXPECT_EQ(missing.value_or("fallback"), "fallback");

  // Compared with a value, a failure equals none.
  EXPECT_TRUE(found == "value");
  EXPECT_FALSE(found == "other");
  EXPECT_FALSE(missing == "value");
  EXPECT_FALSE(missing == "");
}

TEST(Expected, MovesAValueThatCannotBeCopied) {
  Expected<std::unique_ptr<int>> made = std::make_unique<int>(7);
  ASSERT_TRUE(made);
  // Moving the Expected makes * yield an rvalue; a unique_ptr has no copy, so it could not be
  // taken out otherwise.
  std::unique_ptr<int> taken = *std::move(made);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  Expected<std::unique_ptr<int>> failed = Error{0, "cannot make it"};
  Expected<std::unique_ptr<int>> moved = std::move(failed);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorKind::kFailed);  // the kind unless one is given
}

TEST(Expected, VoidIsSuccessUnlessGivenAnError) {
  const Expected<void> done;
  EXPECT_TRUE(done);
  const Expected<void> busy = Error{0, "taken", ErrorKind::kBusy};
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, ErrorKind::kBusy);
  EXPECT_EQ(busy.error().what, "taken");
}

TEST(Expected, ABoolAnswerIsReadThroughItsValue) {
  const Expected<bool> no = false;
  ASSERT_TRUE(no.has_value());
  EXPECT_FALSE(*no);
  const Expected<bool> unknown = Error{0, "cannot tell"};
  EXPECT_FALSE(unknown.has_value());
  // The fallback is true so that a failure read as a plain false would show.
  EXPECT_TRUE(unknown.value_or(true));
}

}  // namespace
}  // namespace lattix::platform
