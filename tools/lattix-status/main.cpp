// lattix-status: is the bridge service running, on which port, which version, does the browser
// trust its certificate, do the configured modules verify? A short report on standard output:
//
//   service:      running (port 34581) | running, but no port gave a version answer | not running
//   port NNNNN:   what answered on a port that is not the service (another certificate, ...)
//   version:      <daemon> (answer); installed program <version> (<path>, <found by>)
//   plug-ins:     <name> <version>, ... (as the version answer names them)
//   certificate:  SHA-256 AA:BB:... (this installation's own: <file> | built-in)
//   trusted by:   <browser> (<database folder>)         one line per database that trusts it
//   not trusted:  <browser> (<database folder>)         one line per database that does not
//   unreadable:   <browser> (<database folder>)
//   module:       <vendor.product[.module]>  <path>  verifies | does not verify: <why>
//                 | not checked: no page path serves this product
//
// Exit codes (the first problem in this order decides): 0 all well; 1 the service is not
// running; 3 it runs but no port gave a version answer; 4 a configured module does not verify;
// 5 no browser database trusts the certificate; 2 usage error.
//
// Whether the service runs is read from its instance lock without taking it, so a service
// starting at that moment is never kept from starting.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/browser_trust.h"
#include "certificate_facts.h"
#include "host/version_report.h"
#include "installation/program_names.h"
#include "installation/registry_names.h"
#include "installed_program.h"
#include "identity/server_identity.h"
#include "module_report.h"
#include "platform/instance_lock.h"
#include "platform/known_folders.h"
#include "platform/program_arguments.h"
#include "platform/registry.h"
#include "service_probe.h"
#include "status_code.h"

namespace {

using lattix::ConfiguredEntry;
using namespace lattix::status;

// The service's per-user instance lock is read as the service takes it: a lock file in this
// user's runtime dir on POSIX, its named mutex on Windows.
using lattix::installation::kInstanceLockName;
constexpr std::uint16_t kFirstPort = lattix::installation::kFirstServicePort;
constexpr std::uint16_t kLastPort = lattix::installation::kLastServicePort;
// Asked when no configured product has a page path: its module host answers versions all the
// same, for a module name of no product.
constexpr std::string_view kFallbackPath = "/devnorvane/devlattix/Call";
constexpr std::string_view kOrigin = "https://lattix-status.localhost";
constexpr std::size_t kLabelWidth = 14;

constexpr std::string_view kUsage =
    "usage: lattix-status\n"
    "Reports whether the Lattix service runs, its port and version, whether a browser trusts\n"
    "its certificate and whether the configured modules verify.\n"
    "Exit codes: 0 all well; 1 the service is not running; 3 it runs but no port gave a version\n"
    "answer; 4 a configured module does not verify; 5 no browser database trusts the\n"
    "certificate; 2 usage error. The first problem in that order decides.\n";

void Line(std::string_view label, std::string_view text) {
  std::string head = std::string(label) + ":";
  if (head.size() < kLabelWidth) head.resize(kLabelWidth, ' ');
  std::cout << head << text << "\n";
}

// A folder under the home folder, written from "~".
std::string ForPeople(const std::string &folder, const std::string &home) {
  if (!home.empty() && folder.starts_with(home + "/")) return "~" + folder.substr(home.size());
  return folder;
}

std::string PortTrouble(PortState state) {
  switch (state) {
    case PortState::kNoTls:
      // The service of another user logged in closes our connection before TLS.
      return "no TLS handshake (another user's service, or another program)";
    case PortState::kOtherCertificate:
      return "presents another certificate (another program, or a service started before its "
             "identity changed)";
    case PortState::kNoUpgrade:
      return "our certificate, but the WebSocket upgrade failed";
    case PortState::kRefused:
      return "our certificate, but the version request was refused";
    case PortState::kNoAnswer:
      return "our certificate, but no version answer in time";
    case PortState::kNothing:
    case PortState::kAnswered:
      break;
  }
  return {};
}

// What the version request names: the first served product's path and its modules.
ProbeRequest VersionProbe(const std::vector<ConfiguredProduct> &products,
                          std::vector<std::uint8_t> certificate_der) {
  ProbeRequest request{std::move(certificate_der), std::string(kFallbackPath), std::string(kOrigin),
                       "lattix"};
  for (const ConfiguredProduct &product : products) {
    if (!product.served) continue;
    request.path = product.served->path;
    // A single entry serves every module name; the product's own name stands for them.
    std::string modules;
    for (const ConfiguredEntry &entry : product.entries) {
      if (entry.module.empty()) continue;
      modules += (modules.empty() ? "" : ",") + entry.module;
    }
    request.modules = modules.empty() ? product.served->product : modules;
    break;
  }
  return request;
}

// Probes the ports in order until one answers; reports the others that held something else.
std::optional<VersionAnswer> AskForVersions(const ProbeRequest &request, std::uint16_t *port) {
  std::vector<PortProbe> troubles;
  for (std::uint16_t candidate = kFirstPort; candidate <= kLastPort; ++candidate) {
    PortProbe probe = ProbePort(candidate, request);
    if (probe.state == PortState::kAnswered) {
      Line("service", "running (port " + std::to_string(candidate) + ")");
      for (const PortProbe &trouble : troubles) {
        Line("port " + std::to_string(trouble.port), PortTrouble(trouble.state));
      }
      *port = candidate;
      return probe.answer;
    }
    if (probe.state != PortState::kNothing) troubles.push_back(probe);
  }
  Line("service", "running, but no port of " + std::to_string(kFirstPort) + "-" +
                      std::to_string(kLastPort) + " gave a version answer");
  for (const PortProbe &trouble : troubles) {
    Line("port " + std::to_string(trouble.port), PortTrouble(trouble.state));
  }
  return std::nullopt;
}

std::string InstalledVersionText() {
  const InstalledProgram program = FindInstalledProgram();
  const std::string version = lattix::GetProductVersion(program.path);
  return "installed program " + (version.empty() ? std::string("has no version") : version) + " (" +
         program.path + ", " + program.found_by + ")";
}

std::string ModuleVersionsText(const std::vector<ModuleVersion> &modules) {
  std::string text;
  for (const ModuleVersion &module : modules) {
    text += (text.empty() ? "" : ", ") + module.name + " " +
            (module.version.empty() ? std::string("(no version)") : module.version);
  }
  return text;
}

std::string CertificateText(const lattix::identity::ServerIdentity &identity,
                            const std::vector<std::uint8_t> &der) {
  std::string text = "SHA-256 " + Sha256Fingerprint(der);
  if (!identity.from_setting) return text + " (built-in)";
  const lattix::platform::Expected<std::string> file = lattix::platform::RegistryReadString(
      lattix::platform::Hive::kCurrentUser, lattix::installation::kBridgeKey, lattix::installation::kCertificateFileValue);
  return text + " (this installation's own: " + file.value_or("") + ")";
}

// True when at least one browser database trusts the certificate.
bool ReportTrust(const std::string &certificate_pem) {
  namespace trust = lattix::browser_trust;
  const std::string home = lattix::platform::HomeDir().value_or("");
  const std::vector<trust::BrowserDatabase> databases = trust::FindBrowserDatabases(home);
  bool trusted = false;
  for (const trust::BrowserDatabase &database : databases) {
    const std::string where = database.browser + " (" + ForPeople(database.folder, home) + ")";
    switch (trust::TrustIn(database, certificate_pem)) {
      case trust::TrustState::kTrusted:
        trusted = true;
        Line("trusted by", where);
        break;
      case trust::TrustState::kNotTrusted:
        Line("not trusted", where);
        break;
      case trust::TrustState::kUnreadable:
        Line("unreadable", where);
        break;
    }
  }
  if (!trusted) {
    Line("trusted by", std::string(databases.empty() ? "nothing: no browser database found"
                                                     : "no browser database") +
                           "; \"lattix-identity trust\" adds the certificate");
  }
  return trusted;
}

// True when every checked module entry verifies.
bool ReportModules(const std::vector<ConfiguredProduct> &products) {
  bool all_verify = true;
  if (products.empty()) Line("module", "none configured");
  for (const ConfiguredProduct &product : products) {
    for (const ModuleFinding &finding : CheckProduct(product)) {
      std::string text = finding.name + "  " + (finding.path.empty() ? "-" : finding.path) + "  ";
      switch (finding.state) {
        case ModuleState::kVerifies:
          text += "verifies";
          break;
        case ModuleState::kFails:
          all_verify = false;
          text += "does not verify: " + finding.detail;
          break;
        case ModuleState::kNotChecked:
          text += "not checked: " + finding.detail;
          break;
      }
      Line("module", text);
    }
  }
  return all_verify;
}

int Report() {
  Findings findings;
  const lattix::identity::ServerIdentity identity = lattix::identity::LoadServerIdentity();
  std::vector<std::uint8_t> der = CertificateDer(identity.certificate_pem);
  const std::vector<ConfiguredProduct> products = ReadConfiguredProducts();

  findings.running = lattix::platform::InstanceLock::IsHeld(kInstanceLockName);
  std::optional<VersionAnswer> answer;
  if (findings.running) {
    std::uint16_t port = 0;
    answer = AskForVersions(VersionProbe(products, der), &port);
    findings.answered = answer.has_value();
  } else {
    Line("service", "not running");
  }
  Line("version", (answer ? answer->daemon + " (answer)" : std::string("no answer")) + "; " +
                      InstalledVersionText());
  const bool names_modules = std::any_of(products.begin(), products.end(),
                                         [](const ConfiguredProduct &p) { return p.served; });
  if (answer && names_modules) Line("plug-ins", ModuleVersionsText(answer->modules));

  Line("certificate", CertificateText(identity, der));
  findings.trusted = ReportTrust(identity.certificate_pem);
  findings.modules_verify = ReportModules(products);
  std::cout.flush();
  return ExitCode(findings);
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args = lattix::platform::ProgramArguments(argc, argv);
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h" || args[1] == "help")) {
    std::cout << kUsage;
    return kAllWell;
  }
  if (args.size() > 1) {
    std::cerr << kUsage;
    return kUsageError;
  }
  return Report();
}
