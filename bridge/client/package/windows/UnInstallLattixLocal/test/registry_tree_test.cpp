/*
 * Runs DeleteRegistryTree against an in-memory set of key paths instead of a real registry. The
 * fake hands out three functions, for existence, subkey by index and deletion, and they all work
 * on the same set, so indexes shift as keys go, and the tests read the outcome from what is left
 * in it. The functions capture the fake, which must outlive them.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "registry_ops.h"

namespace lattix::local_uninstall {
namespace {

// A registry of key paths where some keys refuse to be deleted.
class FakeRegistry {
 public:
  FakeRegistry(std::set<std::string> keys, std::set<std::string> stuck)
      : keys_(std::move(keys)), stuck_(std::move(stuck)) {}

  RegistryTreeAccess Access() {
    return {
        [this](std::string_view key) { return keys_.count(std::string(key)) != 0; },
        [this](std::string_view key, std::size_t index) -> std::optional<std::string> {
          // A walk that repeats itself is cut off here and caught by the test.
          if (++enumerations_ > 100) return std::nullopt;
          std::string prefix = std::string(key) + "\\";
          for (const std::string &each : keys_) {
            // Direct children only: below "A\K" the key "A\K\1" counts, "A\K\1\x" has a further
            // separator and "A\Kept" lacks the prefix.
            if (each.starts_with(prefix) && each.find('\\', prefix.size()) == std::string::npos) {
              // Counts down over the matches in sorted order and returns the bare name, such as
              // "1", not the full path.
              if (index-- == 0) return each.substr(prefix.size());
            }
          }
          return std::nullopt;
        },
        [this](std::string_view key) {
          std::string name(key);
          bool has_subkeys = false;
          for (const std::string &each : keys_) has_subkeys |= each.starts_with(name + "\\");
          // A key with subkeys refuses deletion, so the walk has to delete children before their
          // parent.
          if (stuck_.count(name) != 0 || has_subkeys) return false;
          keys_.erase(name);
          return true;
        },
    };
  }

  const std::set<std::string> &keys() const { return keys_; }
  int enumerations() const { return enumerations_; }

 private:
  std::set<std::string> keys_;
  std::set<std::string> stuck_;
  int enumerations_ = 0;
};

TEST(DeleteRegistryTree, DeletesTheKeyWithEverythingBelowItAndNothingBeside) {
  FakeRegistry registry({"A", "A\\K", "A\\K\\1", "A\\K\\1\\x", "A\\K\\2", "A\\Kept"}, {});
  DeleteRegistryTree(registry.Access(), "A\\K");
  EXPECT_EQ(registry.keys(), (std::set<std::string>{"A", "A\\Kept"}));
}

TEST(DeleteRegistryTree, GivesUpAKeyThatCannotBeDeletedAndGoesOnWithTheOthers) {
  FakeRegistry registry({"K", "K\\a", "K\\b", "K\\b\\deep", "K\\c"}, {"K\\b\\deep"});
  DeleteRegistryTree(registry.Access(), "K");
  // The stuck key keeps its parents; its siblings go.
  EXPECT_EQ(registry.keys(), (std::set<std::string>{"K", "K\\b", "K\\b\\deep"}));
  // The remaining keys could look right even after a walk that kept retrying the stuck key until
  // the cut-off at 100, so the count is checked too.
  EXPECT_LT(registry.enumerations(), 20);
}

TEST(DeleteRegistryTree, AMissingKeyIsNothingToDo) {
  FakeRegistry registry({"A"}, {});
  DeleteRegistryTree(registry.Access(), "B");
  EXPECT_EQ(registry.keys(), (std::set<std::string>{"A"}));
  EXPECT_EQ(registry.enumerations(), 0);
}

}  // namespace
}  // namespace lattix::local_uninstall
