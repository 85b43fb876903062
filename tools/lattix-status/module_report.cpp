/*
 * Turns the product keys of both registry hives into findings that say, entry by entry, whether a
 * plug-in file matches its digest. ReadConfiguredProducts gathers the keys and pairs each with
 * what ServingPath finds for it; CheckProduct then takes one product at a time and words its
 * failures through FailureReason. Vendor and product spelling for the digest check come from the
 * page path, not from the registry key, so a product without a path cannot be checked.
 */
#include "module_report.h"

#include <algorithm>
#include <map>

#include "host/module_digest.h"
#include "host/module_entry_problem.h"
#include "host/module_id.h"
#include "install_support/ascii_case.h"
#include "installation/module_entry.h"
#include "installation/registry_names.h"
#include "localserver/page_checks.h"
#include "platform/registry.h"

namespace lattix::status {
namespace {

using install_support::AsciiLower;
using platform::Hive;

using installation::kBridgeProduct;
using installation::kProductsKey;

// Why a plug-in file could not be hashed, in the words of a person looking at it.
std::string UnusableFileReason(std::string_view path) {
  switch (FindPluginFileProblem(path)) {
    case PluginFileProblem::kNoName:
      return "the entry names no file";
    case PluginFileProblem::kNotUsableHere:
      return "the file name is not usable here";
    case PluginFileProblem::kMissing:
      return "the file is missing";
    case PluginFileProblem::kNotRegularFile:
      return "the path is not a regular file";
    case PluginFileProblem::kEmpty:
      return "the file is empty";
    // Leaves the switch for the general wording below, which also covers a value outside the
    // enumeration.
    case PluginFileProblem::kUnreadable:
      break;
  }
  return "the file cannot be read";
}

std::string FailureReason(ModuleEntryCheck check, std::string_view path) {
  switch (check) {
    case ModuleEntryCheck::kVerified:
      return {};
    case ModuleEntryCheck::kNoSeparator:
      return "no \"|\" in the entry";
    case ModuleEntryCheck::kFileUnusable:
      // The check result does not say what is wrong with the file, so the file is looked at a
      // second time; the reason describes what that second look finds.
      return UnusableFileReason(path);
    case ModuleEntryCheck::kDigestNotBase64:
      return "the digest text is not Base64";
    case ModuleEntryCheck::kMismatch:
      return "the digest does not match (the file changed since the entry was written)";
  }
  return {};
}

}  // namespace

std::optional<ServedProduct> ServingPath(std::string_view product_key) {
  const std::string wanted = AsciiLower(product_key);
  for (std::string_view path : kAllowedPaths) {
    const std::optional<std::string> module_key = ModuleKeyOfPath(path);
    const std::optional<ModuleKey> key = module_key ? SplitModuleKey(*module_key) : std::nullopt;
    // Both sides are lowered, but the result keeps the path's spelling: "MIRELLE" gives product
    // "mirelle" and vendor "talvora". The first matching path wins.
    if (key && AsciiLower(key->product) == wanted) {
      return ServedProduct{key->vendor, key->product, std::string(path)};
    }
  }
  return std::nullopt;
}

std::vector<ConfiguredProduct> ReadConfiguredProducts() {
  // Keyed by the lower-case name: HKCU's spelling is listed first and wins.
  std::map<std::string, std::string> names;
  for (Hive hive : {Hive::kCurrentUser, Hive::kLocalMachine}) {
    // A hive whose subkeys cannot be listed counts as having none.
    for (std::string &name :
         platform::RegistryEnumSubkeys(hive, kProductsKey).value_or(std::vector<std::string>{})) {
      const std::string lower = AsciiLower(name);
      // emplace leaves an existing name alone, so the current user's hive must be listed first for
      // its spelling to win.
      if (lower != kBridgeProduct) names.emplace(lower, std::move(name));
    }
  }
  std::vector<ConfiguredProduct> products;
  for (auto &[lower, name] : names) {
    std::optional<std::vector<ConfiguredEntry>> entries = ReadConfiguredEntries(name);
    if (!entries) continue;  // gone since it was listed
    products.push_back(ConfiguredProduct{name, ServingPath(name), std::move(*entries)});
  }
  return products;
}

std::vector<ModuleFinding> CheckProduct(const ConfiguredProduct &product) {
  if (!product.served) {
    // ReportModules does not count this state as a failure, so such a product leaves the exit code
    // alone.
    return {ModuleFinding{
        product.key, {}, ModuleState::kNotChecked, "no page path serves this product"}};
  }
  const ServedProduct &served = *product.served;
  std::vector<ModuleFinding> findings;
  // Without this finding an empty list, such as "list:,", would vanish from the report and pass as
  // verified.
  if (product.entries.empty()) {
    findings.push_back(ModuleFinding{served.vendor + "." + served.product,
                                     {},
                                     ModuleState::kFails,
                                     "the module list names no module"});
  }
  for (const ConfiguredEntry &configured : product.entries) {
    ModuleFinding finding;
    // An empty module name marks the entry of the product as a whole: "talvora.mirelle" against
    // "norvane.linnetry.dex".
    finding.name = configured.module.empty()
                       ? served.vendor + "." + served.product
                       : PluginKey(ModuleId{served.vendor, served.product, configured.module});
    if (!configured.entry) {
      finding.state = ModuleState::kFails;
      finding.detail = configured.module.empty() ? "the product key has no module entry"
                                                 : "the listed module has no value";
      findings.push_back(std::move(finding));
      continue;
    }
    const std::string &entry = *configured.entry;
    const ModuleEntryCheck check = CheckModuleEntry(ModuleKey{served.vendor, served.product}, entry);
    // Without a separator the path stays empty. It has to be set before FailureReason, which
    // examines the file under this path.
    if (check != ModuleEntryCheck::kNoSeparator) finding.path = std::string(installation::ParseModuleEntry(entry).path);
    finding.state =
        check == ModuleEntryCheck::kVerified ? ModuleState::kVerifies : ModuleState::kFails;
    finding.detail = FailureReason(check, finding.path);
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace lattix::status
