/*
 * Sets up TLS for the tests' page clients and lets a synchronous test wait on asynchronous work.
 * The context comes first, then a connection to the loopback endpoint, with the io_context run in
 * steps.
 */
#include "page_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lattix::test {

ssl::context TrustingContext(const std::string &certificate_pem, int max_tls_version,
                             const std::string &tls12_ciphers) {
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.add_certificate_authority(net::buffer(certificate_pem), ec);
  tls.set_verify_mode(ssl::verify_peer);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(tls.native_handle()), "127.0.0.1");
  if (max_tls_version != 0) {
    SSL_CTX_set_min_proto_version(tls.native_handle(), 0);
    SSL_CTX_set_max_proto_version(tls.native_handle(), max_tls_version);
    // Old protocol versions need the weakest security level even to be offered.
    SSL_CTX_set_security_level(tls.native_handle(), 0);
    SSL_CTX_set_cipher_list(tls.native_handle(), "DEFAULT:@SECLEVEL=0");
  }
  // Comes last because setting a cipher list replaces the previous one, including the DEFAULT list
  // above.
  if (!tls12_ciphers.empty()) SSL_CTX_set_cipher_list(tls.native_handle(), tls12_ciphers.c_str());
  return tls;
}

tcp::endpoint Loopback(std::uint16_t port) { return {net::ip::make_address_v4("127.0.0.1"), port}; }

bool RunUntil(net::io_context &io, const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Runs at most one handler, so done() is checked after each. An io_context that runs out of
    // work stops and would run nothing more without restart().
    io.run_one_until(deadline);
    if (io.stopped()) io.restart();
  }
  return done();
}

}  // namespace lattix::test
