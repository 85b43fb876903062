// The allocator shared across the plug-in boundary (the COM task allocator on Windows).
#pragma once

#include <cstddef>

namespace lattix::platform {

void *TaskAlloc(std::size_t size);
void TaskFree(void *block);

}  // namespace lattix::platform
