/*
 * Takes a process's thread count, resident memory and open descriptors from /proc; if either
 * status value is missing the result is empty, while a descriptor directory that cannot be opened
 * only makes that count -1.
 */
#include "process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace lattix::test {

namespace fs = std::filesystem;

namespace {

// The number after "<name>:" in /proc/<pid>/status (readable whatever the process's dumpable flag).
std::optional<long> StatusValue(int pid, const std::string &name) {
  std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a longer field name from matching; stol skips the padding and stops at the
    // unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return std::nullopt;
}

int CountDescriptors(int pid) {
  std::error_code error;
  fs::directory_iterator entries(fs::path("/proc") / std::to_string(pid) / "fd", error);
  if (error) return -1;
  int count = 0;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

}  // namespace

std::optional<ProcessFigures> ReadProcessFigures(int pid) {
  const auto threads = StatusValue(pid, "Threads");
  const auto rss = StatusValue(pid, "VmRSS");
  // A zombie still has a status file but no VmRSS line, so it too counts as gone.
  if (!threads || !rss) return std::nullopt;
  return ProcessFigures{static_cast<int>(*threads), CountDescriptors(pid), *rss};
}

bool DescriptorsReadable(int pid) { return CountDescriptors(pid) >= 0; }

}  // namespace lattix::test
