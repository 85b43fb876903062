#include "platform/task_alloc.h"

#include <windows.h>
#include <objbase.h>

namespace lattix::platform {

// The COM task allocator needs no COM initialisation, so a plug-in may free what we allocate.
void *TaskAlloc(std::size_t size) { return ::CoTaskMemAlloc(size == 0 ? 1 : size); }

void TaskFree(void *block) { ::CoTaskMemFree(block); }

}  // namespace lattix::platform
