// A page's side of the service, for the tests: a TLS WebSocket client on Beast that trusts only
// the service's certificate, and raw TLS or TCP clients for the HTTP phase.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::test {

using std::chrono::milliseconds;
inline constexpr milliseconds kReplyLimit{15000};

class PageClient {
 public:
  struct Options {
    std::string path = "/talvora/mirelle/Call";
    std::optional<std::string> origin = "https://shop.example";
    std::string certificate_pem;  // the one trusted certificate
    std::uint16_t port = 34581;
    // Ports tried in rising order from port, as pages do; the first that upgrades is kept.
    int port_count = 1;
  };

  // Connects, verifies the certificate for 127.0.0.1, upgrades. Null (and *error) on failure.
  static std::unique_ptr<PageClient> Open(const Options &options, std::string *error = nullptr);
  ~PageClient();

  bool Send(std::string_view text);
  // The next text message within limit; nothing when the connection closed or time ran out.
  std::optional<std::string> Receive(milliseconds limit = kReplyLimit);
  // Collects what arrives until the connection closes; false when it stays open past limit.
  bool WaitClosed(milliseconds limit, std::vector<std::string> *received = nullptr);
  // True when the service closed the connection (a close frame or the end of the stream).
  bool closed() const;
  // The port it is connected to.
  std::uint16_t port() const;
  // The service's close frame carried no payload (code and reason absent).
  bool close_frame_was_empty() const;
  void Close();

 private:
  struct Impl;
  explicit PageClient(std::unique_ptr<Impl> impl);
  static std::unique_ptr<PageClient> OpenOn(const Options &options, std::uint16_t port, std::string *error);
  std::unique_ptr<Impl> impl_;
};

// What a raw client saw: the bytes received until the connection ended or time ran out.
struct RawExchange {
  bool handshake_ok = false;  // TLS only
  std::string received;
  bool closed = false;        // the service ended the connection
};

// TLS (any version up to max_tls_version; 0 = the client's defaults) then raw bytes. A cipher
// list, when given, is all the client offers below TLS 1.3.
RawExchange RawTlsExchange(std::uint16_t port, std::string_view bytes, const std::string &certificate_pem,
                           int max_tls_version, milliseconds limit = milliseconds(5000),
                           const std::string &tls12_ciphers = "");
// Plain TCP then raw bytes.
RawExchange RawTcpExchange(std::uint16_t port, std::string_view bytes, milliseconds limit = milliseconds(5000));

// True when something accepts TCP connections on 127.0.0.1:port.
bool PortAnswers(std::uint16_t port);

}  // namespace lattix::test
