/*
 * Goes through a listing of the running processes and ends those whose normalized image path
 * equals the wanted one; if the listing fails, nothing is ended.
 */
#include "process_ops.h"

#include "install_support/text_rules.h"
#include "platform/running_processes.h"

namespace lattix::local_uninstall {

void EndProcessesByImagePath(std::string_view path) {
  using install_support::NormalizePath;
  auto ids = platform::EnumerateProcesses();
  if (!ids) return;
  const std::string wanted = NormalizePath(path);
  for (platform::ProcessId id : *ids) {
    platform::Expected<platform::ProcessHandle> process = platform::ProcessHandle::Open(id);
    // A process may have exited since the listing, so a failed open skips only that one.
    if (!process) continue;
    platform::Expected<std::string> image = process->ImagePath();
    if (image && NormalizePath(*image) == wanted) process->Terminate(0);
  }
}

}  // namespace lattix::local_uninstall
