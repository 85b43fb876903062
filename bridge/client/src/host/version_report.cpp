/*
 * Collects version strings for the version answer by reading the version resources of files on
 * disk. BuildVersionAnswer gathers three parts: the running program, the product's protocol
 * library and the modules named in the request. ListModuleVersions finds each module's path in its
 * configuration, and all three parts end in GetProductVersion. A version that cannot be found
 * becomes an empty string, so the answer is still built.
 */
#include "host/version_report.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "channel/messages.h"
#include "host/module_config.h"
#include "host/program_path.h"
#include "platform/dynamic_library.h"
#include "platform/file_version.h"
#include "platform/known_folders.h"
#include "platform/locale.h"

namespace lattix {

// Set during static initialisation, so initialisers in other source files must not depend on it.
const std::string kProtocolLibraryFileName =
    std::string("LattixProtocol") + platform::kSharedLibrarySuffix;

std::string GetProductVersion(const std::string &path) {
  const platform::Expected<platform::FileVersionInfo> info = platform::FileVersionInfo::Read(path);
  if (!info) return {};
  char table[256];
  std::optional<std::vector<std::uint8_t>> translation =
      info->QueryBytes("\\VarFileInfo\\Translation");
  // Each translation takes 4 bytes, so a file with two has 8 and goes to the branch for the user's
  // language.
  if (translation && translation->size() == 4) {
    // Language in the low 16 bits, code page in the high 16 bits, little-endian.
    const std::vector<std::uint8_t> &t = *translation;
    // The bytes 09 04 B0 04 give the table name 040904B0.
    std::snprintf(table, sizeof table, "\\StringFileInfo\\%02X%02X%02X%02X", t[1], t[0], t[3],
                  t[2]);
  } else {
    // A language id of 0x0412 gives 041204B0. If the file has no such table, no other is tried and
    // the result is empty.
    std::snprintf(table, sizeof table, "\\StringFileInfo\\%04X04B0",
                  static_cast<unsigned>(platform::UserDefaultLanguageId()));
  }
  return info->QueryString(std::string(table) + "\\ProductVersion").value_or(std::string());
}

std::string ListModuleVersions(const ModuleKey &key, std::string_view module_list) {
  std::vector<ModuleVersion> modules;
  while (!module_list.empty()) {
    std::size_t comma = module_list.find(',');
    // For the last name comma is npos, and substr then takes all that is left.
    std::string_view name = module_list.substr(0, comma);
    if (!name.empty()) {
      std::string path = ReadModuleConfigForVersions(MakeModuleId(key, name));
      // A module without a usable file stays in the list with an empty version, and a name given
      // twice is listed twice.
      modules.push_back(ModuleVersion{std::string(name), GetProductVersion(path)});
    }
    if (comma == std::string_view::npos) break;
    module_list.remove_prefix(comma + 1);
  }
  return BuildModuleArray(modules);
}

std::string BuildVersionAnswer(const ModuleKey &key, std::string_view id, std::string_view tabid,
                               std::string_view module_list) {
  // Without a configured folder the path names the file in the root folder.
  std::string protocol_library =
      ReadProtocolFolder(key.product) + platform::kPathSeparator + kProtocolLibraryFileName;
  return BuildVersionText(id, tabid, GetProductVersion(ProgramPath()),
                          GetProductVersion(protocol_library),
                          ListModuleVersions(key, module_list));
}

}  // namespace lattix
