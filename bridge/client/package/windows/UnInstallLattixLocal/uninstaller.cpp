#include "uninstaller.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "desktop_ops.h"
#include "file_ops.h"
#include "install_support/paths.h"
#include "install_support/registry_string.h"
#include "install_support/registry_tree.h"
#include "install_support/text_rules.h"
#include "names.h"
#include "platform/elevation.h"
#include "platform/file_system_path.h"
#include "platform/message_box.h"
#include "platform/own_program.h"
#include "platform/registry.h"
#include "process_ops.h"
#include "registry_ops.h"
#include "service_ops.h"

namespace lattix::local_uninstall {
namespace {

using install_support::DeleteRegistryTree;
using install_support::IsSilentSwitch;
using install_support::JoinPath;
using install_support::ParentFolder;
using install_support::ReadRegistryString;
using platform::Hive;

bool ConfirmedByUser() {
  return platform::ShowMessageBox(std::string(kCaption), std::string(kConfirmationText),
                                  platform::MessageBoxButtons::kYesNo,
                                  platform::MessageBoxIcon::kNone) ==
         platform::MessageBoxAnswer::kYes;
}

// No WOW64 outside 32-bit Windows programs: the plain key form.
std::string_view BridgeConfigKey() { return kBridgeKey; }

void ShowOutcome(bool complete) {
  platform::ShowMessageBox(std::string(kCaption),
                           std::string(complete ? kCompletionText : kNotCompleteText),
                           platform::MessageBoxButtons::kOk, platform::MessageBoxIcon::kNone);
}

// True when the key is gone afterwards.
bool RemoveTree(Hive hive, std::string_view key) {
  DeleteRegistryTree(hive, key);
  return RegistryKeyGone(hive, key);
}

bool FileGone(const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  return native && !std::filesystem::exists(std::filesystem::symlink_status(*native, error));
}

// What the removal does as the user who runs it; nothing here needs rights.
bool RemoveUsersPart() {
  bool complete = DeleteRegistryValue(Hive::kCurrentUser, kRunKey, kRunValue);
  complete &= RemoveTree(Hive::kCurrentUser, kBridgeInstalledProgramsEntry);
  complete &= RemoveUsersDesktopIntegration();
  return complete;
}

// What needs administrator rights: the programs of every user, the companion service, the
// machine's registry and the installed files.
bool RemoveMachinePart(const std::string &folder) {
  bool complete = true;
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, installation::CompanionProgramFile()));
  complete &= StopAndDeleteService(SystemServiceManager(), std::string(kCompanionServiceName));
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, installation::ServiceProgramFile()));

  complete &= DeleteRegistryValue(Hive::kLocalMachine, kRunKey, kRunValue);
  complete &= DeleteRegistryValue(Hive::kUsers, kDefaultProfileRunKey, kRunValue);
  complete &= RemoveTree(Hive::kLocalMachine, kBridgeInstalledProgramsEntry);
  complete &= RemoveTree(Hive::kLocalMachine, BridgeConfigKey());
  complete &= RemoveMachineDesktopIntegration();

  if (!folder.empty()) {
    for (const std::string &file : kInstalledFiles) {
      const std::string path = JoinPath(folder, file);
      complete &= DeleteFileWithRetry(path) || FileGone(path);
    }
  }
  return complete;
}

// The elevated copy that does the machine's part for an ordinary user (POSIX): root with
// pkexec's clean environment, shown nothing, and trusting nothing the user can write, so the
// folder comes from the machine's value or the uninstaller's own place. It deletes its own file
// once all is gone.
int RunMachinePart() {
  if (!platform::IsAdministrator()) return kExitNotComplete;
  std::string folder = ParentFolder(ReadRegistryString(Hive::kLocalMachine, kRunKey, kRunValue));
  if (folder.empty()) folder = ParentFolder(platform::OwnProgramPath().value_or(""));
  if (!RemoveMachinePart(folder)) return kExitNotComplete;
  ScheduleSelfDelete();
  return kExitDone;
}

// Windows: the whole removal in an elevated copy, which keeps the user's display, language and
// store; its exit code is this run's. Launcher answers (refused, dismissed) leave all in place.
int RunElevatedCopy(std::string_view argument_text, bool silent) {
  std::vector<std::string> arguments;
  if (!argument_text.empty()) arguments.emplace_back(argument_text);
  platform::Expected<int> code =
      platform::RunElevated(platform::OwnProgramPath().value_or(""), arguments);
  if (code && (*code == kExitDone || *code == kExitNotComplete)) return *code;
  if (!silent) ShowOutcome(false);
  return kExitNotComplete;
}

// The machine's part through an elevated copy; false when it could not be had (refused,
// dismissed, no launcher) or left something.
bool RunElevatedMachinePart() {
  const platform::Expected<int> code = platform::RunElevated(
      platform::OwnProgramPath().value_or(""), {std::string(kMachinePartSwitch)});
  return code && *code == kExitDone;
}

}  // namespace

std::string InstallationFolder() {
  // A value without a folder part would make the files below relative to the file-system root;
  // it counts as no value.
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    std::string folder = ParentFolder(ReadRegistryString(hive, kRunKey, kRunValue));
    if (!folder.empty()) return folder;
  }
  return ParentFolder(platform::OwnProgramPath().value_or(""));
}

int RunUninstaller(std::string_view argument_text) {
  if (argument_text == kMachinePartSwitch) return RunMachinePart();
  const bool silent = IsSilentSwitch(argument_text);
  const bool elevated = platform::IsAdministrator();
  // Its Windows form always starts with administrator rights; an elevated copy there keeps the
  // user and does it all.
  if (!elevated && platform::ElevatedCopyKeepsTheUser()) return RunElevatedCopy(argument_text, silent);
  if (!silent && !ConfirmedByUser()) return kExitDone;

  bool complete = true;
  // Root is its own user: one process does it all. An ordinary POSIX user does the own part,
  // then asks for root's.
  if (elevated) {
    const std::string folder = InstallationFolder();
    complete &= RemoveUsersPart();
    complete &= RemoveMachinePart(folder);
  } else {
    complete &= RemoveUsersPart();
    complete &= RunElevatedMachinePart();
  }

  if (!silent) ShowOutcome(complete);
  // Kept when something stayed, so that the removal can be run again.
  if (!complete) return kExitNotComplete;
  if (elevated) ScheduleSelfDelete();
  return kExitDone;
}

}  // namespace lattix::local_uninstall
