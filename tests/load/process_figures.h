// What a running process holds, read from /proc: threads, open descriptors, resident memory.
#pragma once

#include <optional>

namespace lattix::test {

struct ProcessFigures {
  int threads = 0;
  int descriptors = -1;  // -1 when /proc/<pid>/fd cannot be listed (see DescriptorsReadable)
  long rss_kib = 0;
};

// Nothing once the process has gone.
std::optional<ProcessFigures> ReadProcessFigures(int pid);

// /proc/<pid>/fd belongs to root once a process made itself undumpable (the service does):
// only a test running as root, or with CAP_SYS_PTRACE, can list it.
bool DescriptorsReadable(int pid);

}  // namespace lattix::test
