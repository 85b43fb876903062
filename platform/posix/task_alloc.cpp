/*
 * Allocates through malloc, raising size 0 to 1 because malloc(0) may return null.
 */
#include "platform/task_alloc.h"

#include <cstdlib>

namespace lattix::platform {

void *TaskAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void TaskFree(void *block) { std::free(block); }

}  // namespace lattix::platform
