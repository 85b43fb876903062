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
std::string_view BridgeConfigKey() { return kBridgeConfigKey; }

void ShowOutcome(bool complete) {
  platform::ShowMessageBox(std::string(kCaption),
                           std::string(complete ? kCompletionText : kNotCompleteText),
                           platform::MessageBoxButtons::kOk, platform::MessageBoxIcon::kNone);
}

// True when the key is gone afterwards.
bool RemoveTree(Hive hive, std::string_view key) {
  DeleteRegistryTree(hive, key);
  return !platform::RegistryKeyExists(hive, key);
}

bool FileGone(const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  return native && !std::filesystem::exists(std::filesystem::symlink_status(*native, error));
}

// The removal runs in an elevated copy that keeps the user's display, language and store; its
// exit code is this run's. Launcher answers (refused, dismissed, missing) leave all in place.
int RunElevatedCopy(std::string_view argument_text, bool silent) {
  std::vector<std::string> arguments;
  if (!argument_text.empty()) arguments.emplace_back(argument_text);
  std::optional<int> code = platform::RunElevated(platform::OwnProgramPath(), arguments);
  if (code == kExitDone || code == kExitNotComplete) return *code;
  if (!silent) ShowOutcome(false);
  return kExitNotComplete;
}

}  // namespace

std::string InstallationFolder() {
  // A value without a folder part would make the files below relative to the file-system root;
  // it counts as no value.
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    std::string folder = ParentFolder(ReadRegistryString(hive, kRunKey, kRunValue));
    if (!folder.empty()) return folder;
  }
  return ParentFolder(platform::OwnProgramPath());
}

int RunUninstaller(std::string_view argument_text) {
  const bool silent = IsSilentSwitch(argument_text);
  // Its Windows form always starts with administrator rights; here they are asked for.
  if (!platform::IsAdministrator()) return RunElevatedCopy(argument_text, silent);
  platform::UseInvokingUsersHome();
  if (!silent && !ConfirmedByUser()) return kExitDone;

  bool complete = true;
  const std::string folder = InstallationFolder();
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, kCompanionProgram));
  complete &= StopAndDeleteService(SystemServiceManager(), std::string(kCompanionService));
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, kServiceProgram));

  complete &= DeleteRegistryValue(Hive::kCurrentUser, kRunKey, kRunValue);
  complete &= DeleteRegistryValue(Hive::kLocalMachine, kRunKey, kRunValue);
  complete &= DeleteRegistryValue(Hive::kUsers, kDefaultProfileRunKey, kRunValue);
  complete &= RemoveTree(Hive::kCurrentUser, kInstalledProgramsEntry);
  complete &= RemoveTree(Hive::kLocalMachine, kInstalledProgramsEntry);
  complete &= RemoveTree(Hive::kLocalMachine, BridgeConfigKey());
  complete &= RemoveDesktopIntegration();

  if (!folder.empty()) {
    for (const std::string &file : kInstalledFiles) {
      const std::string path = JoinPath(folder, file);
      complete &= DeleteFileWithRetry(path) || FileGone(path);
    }
  }

  if (!silent) ShowOutcome(complete);
  // Kept when something stayed, so that the removal can be run again.
  if (!complete) return kExitNotComplete;
  ScheduleSelfDelete();
  return kExitDone;
}

}  // namespace lattix::local_uninstall
