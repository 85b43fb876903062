/*
 * Works out which program file is the installed one and where that answer came from. A non-empty
 * start-at-logon value wins, the current user's before the machine's; otherwise the path is built
 * from this program's own folder, without checking that the file exists.
 */
#include "installed_program.h"

#include <optional>
#include <string_view>

#include "install_support/paths.h"
#include "installation/program_names.h"
#include "installation/registry_names.h"
#include "platform/own_program.h"
#include "platform/registry.h"

namespace lattix::status {
namespace {

using installation::kRunKey;
using installation::kRunValue;

// Start-at-logon values may quote the program path.
std::string Unquoted(std::string_view text) {
  // For example, "/opt/a b/x" --flag gives /opt/a b/x. Text without a leading quote, or without a
  // closing one, is returned whole, arguments included.
  if (text.size() >= 2 && text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos) return std::string(text.substr(1, close - 1));
  }
  return std::string(text);
}

}  // namespace

InstalledProgram FindInstalledProgram() {
  using platform::Hive;
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    const platform::Expected<std::string> value =
        platform::RegistryReadString(hive, kRunKey, kRunValue);
    if (value && !value->empty()) {
      const std::string_view name = hive == Hive::kCurrentUser ? "HKCU" : "HKLM";
      return {Unquoted(*value), std::string(name) + " start-at-logon value"};
    }
  }
  const std::string folder = install_support::ParentFolder(platform::OwnProgramPath().value_or(""));
  return {
      install_support::JoinPath(folder, installation::ServiceProgramFile()),
      "beside lattix-status"};
}

}  // namespace lattix::status
