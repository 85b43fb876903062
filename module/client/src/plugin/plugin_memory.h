// The plug-in's own heap: every text handed to the host comes from here and comes back through
// PluginFree.
#pragma once

#include <cstddef>
#include <string_view>

namespace lattix::dex {

// Null when memory is exhausted.
void *PluginAlloc(std::size_t size);
// Null is ignored.
void PluginFree(void *block);

// A zeroed block of block_size bytes (at least text + NUL) holding text, from PluginAlloc. A
// failed allocation is tried again, ten attempts in all; null after the last.
char *CopyToPluginBlock(std::string_view text, std::size_t block_size);

}  // namespace lattix::dex
