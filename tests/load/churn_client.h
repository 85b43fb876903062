// Short-lived connections to the service, each ended in one of the ways a page or a broken
// client ends one: TCP resets at every stage, an abrupt TLS close, and clean closes.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <string>

namespace lattix::test {

enum class Churn {
  kTcpReset,          // connect, reset
  kGarbageReset,      // connect, bytes that are no TLS, reset
  kTlsReset,          // TLS handshake, reset
  kHalfRequestClose,  // TLS, half an HTTP request, close without TLS close
  kUpgradeReset,      // TLS, WebSocket upgrade (the page link starts), reset
  kRequestReset,      // ... a request sent, reset before its reply
  kTlsCloseNotify,    // ... a request answered, TLS close without WebSocket close
  kCleanClose,        // ... a request answered, WebSocket close handshake
  kCount
};

const char *ChurnName(Churn kind);

class ChurnClient {
 public:
  ChurnClient(std::uint16_t port, const std::string &certificate_pem);

  // One connection of that kind. Empty when every step went as it should within limit,
  // else what failed.
  std::string Run(Churn kind, std::chrono::milliseconds limit);

 private:
  std::uint16_t port_;
  boost::asio::ssl::context tls_;
};

}  // namespace lattix::test
