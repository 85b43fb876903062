#include "install_support/registry_tree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lattix::install_support {
namespace {

// A registry of key paths where some keys refuse to be deleted; a key with subkeys always does.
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
            if (each.starts_with(prefix) && each.find('\\', prefix.size()) == std::string::npos) {
              if (index-- == 0) return each.substr(prefix.size());
            }
          }
          return std::nullopt;
        },
        [this](std::string_view key) {
          std::string name(key);
          bool has_subkeys = false;
          for (const std::string &each : keys_) has_subkeys |= each.starts_with(name + "\\");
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

TEST(DeleteRegistryTree, DeletesWhatItCanAndGivesUpKeysThatCannotBeDeleted) {
  struct Case {
    const char *name;
    std::set<std::string> keys;
    std::set<std::string> stuck;
    const char *tree;
    std::set<std::string> left;
  } cases[] = {
      {"everything below and nothing beside",
       {"A", "A\\K", "A\\K\\1", "A\\K\\1\\x", "A\\K\\2", "A\\Kept"},
       {},
       "A\\K",
       {"A", "A\\Kept"}},
      // The stuck key keeps its parents; its siblings go.
      {"a stuck grandchild",
       {"K", "K\\a", "K\\b", "K\\b\\deep", "K\\c"},
       {"K\\b\\deep"},
       "K",
       {"K", "K\\b", "K\\b\\deep"}},
      {"a stuck child between two that go",
       {"U", "U\\a", "U\\b", "U\\c"},
       {"U\\b"},
       "U",
       {"U", "U\\b"}},
      {"a missing key", {"A"}, {}, "B", {"A"}},
  };
  for (const Case &c : cases) {
    FakeRegistry registry(c.keys, c.stuck);
    DeleteRegistryTree(registry.Access(), c.tree);
    EXPECT_EQ(registry.keys(), c.left) << c.name;
    EXPECT_LT(registry.enumerations(), 20) << c.name;
  }
}

TEST(DeleteRegistryTree, AMissingKeyIsNotEvenListed) {
  FakeRegistry registry({"A"}, {});
  DeleteRegistryTree(registry.Access(), "B");
  EXPECT_EQ(registry.enumerations(), 0);
}

}  // namespace
}  // namespace lattix::install_support
