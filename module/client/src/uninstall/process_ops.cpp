#include "process_ops.h"

#include <algorithm>
#include <cstdint>

#include "install_support/ascii_case.h"
#include "names.h"
#include "platform/own_program.h"

namespace lattix::dex::uninstall {
namespace {

using install_support::AsciiLower;
using platform::ProcessHandle;
using platform::ProcessId;

// The exit code that TerminateProcess gives a program ended by name (where the system allows).
constexpr std::uint32_t kEndedByNameExitCode = 4294967295u;

std::string FileName(std::string_view path) {
  std::size_t last = path.rfind('/');
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

bool IsControlFile(std::string_view path) {
  std::string name = AsciiLower(FileName(path));
  return name.find(kControlMarkA) != std::string::npos &&
         name.find(kControlMarkB) != std::string::npos;
}

// Windows program names carry ".exe", so one that begins with the wanted name is that program
// (or a name with more after its extension). Names without an extension are compared whole: a
// prefix would take "sshd" and "systemd" for a holder named "s".
bool AnswersToName(std::string_view file_name, std::string_view wanted) {
  if (std::string_view(platform::kProgramSuffix).empty()) return file_name == wanted;
  return file_name.starts_with(wanted);
}

}  // namespace

bool IsProtocolLibraryLoaded(ProcessId id) {
  platform::Expected<ProcessHandle> process = ProcessHandle::Open(id);
  if (!process) return false;
  auto modules = process->ModulePaths();
  if (!modules) return false;
  return std::any_of(modules->begin(), modules->end(), [](const std::string &path) {
    return path.find(kProtocolLibraryMark) != std::string::npos;
  });
}

ControlHolders FindControlHolders() {
  ControlHolders holders;
  auto ids = platform::EnumerateProcesses();
  if (!ids) return holders;
  for (ProcessId id : *ids) {
    platform::Expected<ProcessHandle> process = ProcessHandle::Open(id);
    if (!process) continue;
    auto modules = process->ModulePaths();
    if (!modules || modules->empty()) continue;
    if (std::none_of(modules->begin() + 1, modules->end(), IsControlFile)) continue;
    std::string program = FileName(modules->front());
    if (program.find(kBrowserProgram) != std::string::npos ||
        program.find(kBrowserProgramUpper) != std::string::npos) {
      holders.browser_holds = true;
    } else {
      holders.other_names.push_back(std::move(program));
      holders.others_hold = true;
    }
  }
  return holders;
}

void EndProcessesByExeName(std::string_view name) {
  // An empty name would begin every name and end every process on the machine.
  if (name.empty()) return;
  auto ids = platform::EnumerateProcesses();
  if (!ids) return;
  const std::string wanted = AsciiLower(name);
  for (ProcessId id : *ids) {
    // Pinned before its name is read, so the name belongs to the process that would be ended,
    // never to an earlier one whose identifier it has taken over.
    platform::Expected<ProcessHandle> process = ProcessHandle::Open(id);
    if (!process) continue;
    const platform::Expected<std::string> image = process->ImagePath();
    if (!image || !AnswersToName(AsciiLower(FileName(*image)), wanted)) continue;
    process->Terminate(kEndedByNameExitCode);
  }
}

void EndProcessesUsingModule(std::string_view path) {
  auto ids = platform::EnumerateProcesses();
  if (!ids) return;
  for (ProcessId id : *ids) {
    platform::Expected<ProcessHandle> process = ProcessHandle::Open(id);
    if (!process) continue;
    auto modules = process->ModulePaths();
    if (!modules) continue;
    if (std::find(modules->begin(), modules->end(), path) != modules->end()) process->Terminate(0);
  }
}

}  // namespace lattix::dex::uninstall
