// The TLS identity the service presents: the built-in one, or the pair of PEM files an
// installation registered under the bridge's own key.
#pragma once

#include <string>
#include <string_view>

namespace lattix::identity {

// The built-in identity as PEM: "cert" gives the certificate, "key" the PKCS #1 private key,
// any other name the empty text.
std::string GetServerIdentity(std::string_view name);

struct ServerIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
  bool from_setting = false;  // true: the registered files, false: the built-in identity
};

// True when both texts parse and the key belongs to the certificate.
bool IdentityLoads(std::string_view certificate_pem, std::string_view private_key_pem);

// The registered files when both load and fit together, else the built-in identity.
ServerIdentity LoadServerIdentity();

}  // namespace lattix::identity
