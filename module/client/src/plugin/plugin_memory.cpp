/*
 * Serves the plug-in's allocations from malloc and free, and copies a text into such a block with
 * a NUL behind it.
 */
#include "plugin_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lattix::dex {
namespace {

inline constexpr int kAllocationAttempts = 10;

}  // namespace

void *PluginAlloc(std::size_t size) { return std::malloc(size); }

void PluginFree(void *block) { std::free(block); }

char *CopyToPluginBlock(std::string_view text, std::size_t block_size) {
  // With "abc" and a block_size of 0 this gives 4, so the NUL fits too.
  block_size = std::max(block_size, text.size() + 1);
  for (int attempt = 0; attempt < kAllocationAttempts; ++attempt) {
    auto *block = static_cast<char *>(PluginAlloc(block_size));
    if (block != nullptr) {
      std::memset(block, 0, block_size);
      std::memcpy(block, text.data(), text.size());
      return block;
    }
  }
  return nullptr;
}

}  // namespace lattix::dex
