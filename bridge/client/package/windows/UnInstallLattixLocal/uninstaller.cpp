#include "uninstaller.h"

#include <string>

#include "file_ops.h"
#include "install_support/paths.h"
#include "install_support/registry_string.h"
#include "install_support/registry_tree.h"
#include "install_support/text_rules.h"
#include "names.h"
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
  if (!silent && !ConfirmedByUser()) return 0;

  const std::string folder = InstallationFolder();
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, kCompanionProgram));
  StopAndDeleteService(SystemServiceManager(), std::string(kCompanionService));
  if (!folder.empty()) EndProcessesByImagePath(JoinPath(folder, kServiceProgram));

  DeleteRegistryValue(Hive::kCurrentUser, kRunKey, kRunValue);
  DeleteRegistryValue(Hive::kLocalMachine, kRunKey, kRunValue);
  DeleteRegistryValue(Hive::kUsers, kDefaultProfileRunKey, kRunValue);
  DeleteRegistryTree(Hive::kCurrentUser, kInstalledProgramsEntry);
  DeleteRegistryTree(Hive::kLocalMachine, kInstalledProgramsEntry);
  DeleteRegistryTree(Hive::kLocalMachine, BridgeConfigKey());

  if (!folder.empty()) {
    for (std::string_view file : kInstalledFiles) DeleteFileWithRetry(JoinPath(folder, file));
  }

  if (!silent) {
    platform::ShowMessageBox(std::string(kCaption), std::string(kCompletionText),
                             platform::MessageBoxButtons::kOk, platform::MessageBoxIcon::kNone);
  }
  ScheduleSelfDelete();
  return 0;
}

}  // namespace lattix::local_uninstall
