/*
 * Builds the server-side TLS context in one pass: protocol range, cipher choice, then the
 * identity. A step that fails is printed and not thrown, so the caller gets a context back either
 * way.
 */
#include "localserver/tls_context.h"

#include <openssl/ssl.h>

#include <iostream>

namespace lattix {

namespace ssl = boost::asio::ssl;

namespace {

// TLS 1.2: forward secrecy and authenticated encryption only (no RSA key exchange, no CBC).
// TLS 1.3 suites all qualify and stay OpenSSL's.
constexpr const char *kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

ssl::context MakeTlsContext(const identity::ServerIdentity &identity) {
  ssl::context tls(ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(tls.native_handle(), TLS1_3_VERSION);
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  // Makes the order of the cipher list decide, rather than the client's order.
  SSL_CTX_set_options(tls.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_cipher_list(tls.native_handle(), kTls12Ciphers) != 1) {
    std::cout << "The TLS 1.2 cipher list cannot be set" << std::endl;
  }
  tls.set_verify_mode(ssl::verify_none);
  boost::system::error_code ec;
  // The certificate is loaded before the key, because OpenSSL compares a new key with the
  // certificate already in the context. After a failed certificate the key is skipped, so ec keeps
  // the first error.
  tls.use_certificate_chain(boost::asio::buffer(identity.certificate_pem), ec);
  if (!ec) tls.use_private_key(boost::asio::buffer(identity.private_key_pem), ssl::context::pem, ec);
  if (ec || SSL_CTX_check_private_key(tls.native_handle()) != 1) {
    std::cout << "The server identity cannot be loaded" << std::endl;
  }
  return tls;
}

}  // namespace lattix
