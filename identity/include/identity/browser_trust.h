// The user's browser certificate databases (NSS) and the service's certificate in them:
// Chromium and Chrome (~/.pki/nssdb), every Firefox profile listed in profiles.ini (in
// ~/.mozilla/firefox, or ~/.config/mozilla/firefox for newer Firefox), and the snap and flatpak
// homes of both. Only databases that exist are ever touched; none is created.
// certutil (Debian: libnss3-tools) does the work, started without a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lattix::browser_trust {

// The nickname our certificate carries in every database.
inline constexpr const char *kNickname = "Lattix local service";

// The trust our certificate gets, one value for every browser. Our certificate is a self-signed
// leaf: Chromium accepts it only as a trusted peer (P), Firefox only as a trusted issuer (C);
// each ignores the flag it does not use.
inline constexpr const char *kTrustFlags = "CP,,";

struct BrowserDatabase {
  std::string browser;  // who reads it, for people: "Chromium/Chrome", "Firefox (profile x)", ...
  std::string folder;   // the folder that holds cert9.db
};

// The existing databases under home (the user's home folder), in a stable order.
std::vector<BrowserDatabase> FindBrowserDatabases(const std::string &home);

enum class TrustState { kTrusted, kNotTrusted, kUnreadable };

// Whether the database holds certificate_pem under our nickname with the trust that lets the
// browser accept the service.
TrustState TrustIn(const BrowserDatabase &database, const std::string &certificate_pem);

// Adds certificate_pem (replacing an older one of ours) / removes every certificate of ours.
// False with a reason when certutil fails or cannot be started.
bool Trust(const BrowserDatabase &database, const std::string &certificate_file,
           std::string *reason);
bool Untrust(const BrowserDatabase &database, std::string *reason);

// False when no certutil can be started (the tools are not installed).
bool CertutilInstalled();

}  // namespace lattix::browser_trust
