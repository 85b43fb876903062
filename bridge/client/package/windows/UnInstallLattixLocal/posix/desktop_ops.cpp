#include "desktop_ops.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "identity/identity_store.h"
#include "install_support/registry_tree.h"
#include "identity/server_identity.h"
#include "installation/registry_names.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "registry_ops.h"
#include "identity/user_identity_removal.h"

namespace lattix::local_uninstall {
namespace {

namespace fs = std::filesystem;

// systemctl talks to systemd; a hung manager must not hang the removal.
constexpr std::chrono::seconds kSystemctlTimeLimit{10};

// The running user's settings folder.
fs::path UserConfigDir() {
  if (std::optional<std::string> config = platform::EnvironmentValue("XDG_CONFIG_HOME")) {
    if (!config->empty()) return *config;
  }
  const std::string home = platform::HomeDir().value_or("");
  return home.empty() ? fs::path() : fs::path(home) / ".config";
}

// True when nothing is at path afterwards; a link is removed itself, never followed.
bool RemoveEntry(const fs::path &path) {
  std::error_code error;
  fs::remove(path, error);
  return !fs::exists(fs::symlink_status(path, error));
}

// The links "systemctl --user enable" made for the user: <config>/systemd/user/*.wants/<unit>.
bool RemoveUserEnablement(const fs::path &user_units) {
  bool gone = true;
  std::error_code error;
  for (fs::directory_iterator it(user_units, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path &folder = it->path();
    const std::string name = folder.filename().string();
    if (name.ends_with(".wants") || name.ends_with(".requires")) {
      gone &= RemoveEntry(folder / kUserUnit);
    }
  }
  return gone;
}

// "systemctl --global disable": the links in /etc/systemd/user that enable it for every user.
// Its outcome is not looked at: without the package's links there is nothing to disable.
void DisableForEveryUser() {
  platform::Expected<platform::ChildProcess> systemctl = platform::ChildProcess::Spawn(
      {platform::LocationSetting("LATTIX_SYSTEMCTL").value_or("systemctl"), "--quiet", "--global",
       "disable", kUserUnit});
  if (systemctl && !systemctl->WaitFor(kSystemctlTimeLimit)) systemctl->Terminate();
}

}  // namespace

bool RemoveUsersDesktopIntegration() {
  const fs::path config = UserConfigDir();
  bool complete = true;
  if (!config.empty()) {
    complete &= RemoveUserEnablement(config / "systemd" / "user");
    complete &= RemoveEntry(config / "systemd" / "user" / kUserUnit);
    complete &= RemoveEntry(config / "autostart" / kAutostartEntry);
  }
  complete &=
      identity::RemoveUserIdentity(platform::HomeDir().value_or(""), identity::UserIdentityDir())
          .complete;
  // The user's registration of that identity, under the bridge's own key.
  install_support::DeleteRegistryTree(platform::Hive::kCurrentUser, installation::kBridgeKey);
  complete &= RegistryKeyGone(platform::Hive::kCurrentUser, installation::kBridgeKey);
  return complete;
}

bool RemoveMachineDesktopIntegration() {
  DisableForEveryUser();
  bool complete = RemoveEntry(
      fs::path(platform::LocationSetting("LATTIX_SYSTEMD_USER_UNIT_DIR").value_or("/usr/lib/systemd/user")) /
      kUserUnit);
  complete &= RemoveEntry(
      fs::path(platform::LocationSetting("LATTIX_AUTOSTART_DIR").value_or("/etc/xdg/autostart")) /
      kAutostartEntry);
  return complete;
}

}  // namespace lattix::local_uninstall
