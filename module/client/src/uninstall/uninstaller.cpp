#include "uninstaller.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "install_support/folder_tree.h"
#include "install_support/paths.h"
#include "install_support/registry_tree.h"
#include "install_support/text_rules.h"
#include "messages.h"
#include "names.h"
#include "platform/elevation.h"
#include "platform/file_system_path.h"
#include "platform/own_program.h"
#include "platform/thread_locale.h"
#include "process_ops.h"
#include "registry_ops.h"
#include "rights.h"
#include "text_rules.h"

namespace lattix::dex::uninstall {
namespace {

using install_support::DeleteFolderTree;
using install_support::DeleteRegistryTree;
using install_support::IsSilentSwitch;
using install_support::JoinPath;
using install_support::ParentFolder;

// Lets the ended module hosts let go of the folder's files before they are deleted.
constexpr std::chrono::milliseconds kPauseBeforeFolderRemoval{100};

// The primary language sits in the low ten bits of a locale identifier.
constexpr std::uint32_t kPrimaryLanguageMask = 0x3FF;
constexpr std::uint32_t kLanguageKorean = 0x12;

bool ThreadLanguageIsKorean() {
  return (platform::ThreadLocaleId() & kPrimaryLanguageMask) == kLanguageKorean;
}

bool PathExists(const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  return native && std::filesystem::exists(*native, error);
}

// Asks before anything is ended or removed; closes the programs that must go when the user
// agrees. Returns the exit code that ends the run, or nothing to go on.
std::optional<int> AskAndCloseHolders(bool korean) {
  auto ids = platform::EnumerateProcesses();
  if (!ids) return kExitNoProcessList;
  const bool protocol_in_use = std::any_of(ids->begin(), ids->end(), IsProtocolLibraryLoaded);
  const ControlHolders holders = FindControlHolders();

  const bool must_close = protocol_in_use || holders.browser_holds || holders.others_hold;
  const Message question = must_close ? BrowserNotice() : Confirmation(korean);
  if (Show(question) != platform::MessageBoxAnswer::kOk) return kExitDone;

  if (protocol_in_use || holders.browser_holds) EndProcessesByExeName(kBrowserProgram);
  if (holders.others_hold) {
    for (const std::string &name : holders.other_names) EndProcessesByExeName(name);
  }
  return std::nullopt;
}

std::string ModuleFolder() {
  std::string module_file = ModuleFilePath(ReadRegistryString(kProductKey, kModuleValue));
  return PathExists(module_file) ? ParentFolder(module_file) : std::string();
}

// What needs administrator rights: the product's registration and installed-programs entries
// (the machine's registry), its module hosts of every user and its folder.
void RemoveMachinePart() {
  const std::string module_folder = ModuleFolder();
  const std::string module_list = ModuleListWithoutDex(ReadRegistryString(kProductKey, ""));
  DeleteRegistryValue(kProductKey, kModuleValue);
  WriteRegistryString(kProductKey, "", module_list);

  if (!module_folder.empty()) {
    EndProcessesUsingModule(JoinPath(module_folder, kPluginFile));
    std::this_thread::sleep_for(kPauseBeforeFolderRemoval);
    DeleteFolderTree(module_folder);
  }
  for (std::string_view entry : kInstalledProgramsEntries) {
    DeleteRegistryTree(platform::Hive::kLocalMachine,
                       std::string(kInstalledProgramsKey) + "\\" + std::string(entry));
  }
}

// An ordinary POSIX user: the question and the user's own programs here, as that user; then an
// elevated copy, which runs as root and trusts nothing the user can write, removes the rest.
// As a restart without arguments would, it always asks first.
int RunForOrdinaryUser(bool korean) {
  if (std::optional<int> exit_code = AskAndCloseHolders(korean)) return *exit_code;
  const platform::Expected<int> machine = platform::RunElevated(
      platform::OwnProgramPath().value_or(""), {std::string(kMachinePartSwitch)});
  // Refused or dismissed: nothing was removed, and the completion would say otherwise.
  if (!machine || *machine != kExitDone) return kExitNotRemoved;
  Show(Completion(korean));
  return kExitDone;
}

}  // namespace

int RunUninstaller(std::string_view argument_text) {
  if (argument_text == kMachinePartSwitch) {
    if (!IsUserAdmin()) return kExitNotRemoved;
    RemoveMachinePart();
    return kExitDone;
  }
  const bool korean = ThreadLanguageIsKorean();
  if (!IsUserAdmin()) {
    if (!platform::ElevatedCopyKeepsTheUser()) return RunForOrdinaryUser(korean);
    RestartElevated();
    return kExitDone;
  }
  const bool silent = IsSilentSwitch(argument_text);
  if (!silent) {
    if (std::optional<int> exit_code = AskAndCloseHolders(korean)) return *exit_code;
  }
  RemoveMachinePart();
  if (!silent) Show(Completion(korean));
  return kExitDone;
}

}  // namespace lattix::dex::uninstall
