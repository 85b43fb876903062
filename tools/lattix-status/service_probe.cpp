#include "service_probe.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <memory>
#include <optional>

namespace lattix::status {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

constexpr milliseconds kConnectLimit{2000};
constexpr milliseconds kStepLimit{3000};
constexpr milliseconds kCloseLimit{1000};

// Runs io until done() or the limit; true when done.
bool RunUntil(net::io_context &io, const std::function<bool()> &done, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    io.run_one_until(deadline);
    if (io.stopped()) io.restart();
  }
  return done();
}

// One asynchronous step's outcome.
struct Step {
  bool done = false;
  beast::error_code error;
  auto Handler() {
    return [this](beast::error_code ec, auto &&...) {
      error = ec;
      done = true;
    };
  }
  bool Succeeded(net::io_context &io, milliseconds limit) {
    return RunUntil(
               io, [this] { return done; }, limit) &&
           !error;
  }
};

// The peer's certificate as DER; empty when it sent none.
std::vector<std::uint8_t> PeerCertificateDer(SSL *tls) {
  std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(tls), &X509_free);
  if (!peer) return {};
  const int length = i2d_X509(peer.get(), nullptr);
  if (length <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  unsigned char *out = der.data();
  return i2d_X509(peer.get(), &out) == length ? der : std::vector<std::uint8_t>();
}

ssl::context ClientContext() {
  ssl::context tls(ssl::context::tls_client);
  // The certificate is compared byte for byte after the handshake; a chain check would only
  // refuse the self-signed one before we could say whose it is.
  tls.set_verify_mode(ssl::verify_none);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  return tls;
}

}  // namespace

PortProbe ProbePort(std::uint16_t port, const ProbeRequest &request) {
  PortProbe probe;
  probe.port = port;
  // Declared first, so it goes last: the stream's pending handlers die with it.
  net::io_context io;
  ssl::context tls = ClientContext();
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
  auto &socket = beast::get_lowest_layer(ws);

  Step connect;
  socket.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port),
                       connect.Handler());
  if (!connect.Succeeded(io, kConnectLimit)) return probe;

  probe.state = PortState::kNoTls;
  Step handshake;
  ws.next_layer().async_handshake(ssl::stream_base::client, handshake.Handler());
  if (!handshake.Succeeded(io, kStepLimit)) return probe;
  if (PeerCertificateDer(ws.next_layer().native_handle()) != request.certificate_der) {
    probe.state = PortState::kOtherCertificate;
    return probe;
  }

  probe.state = PortState::kNoUpgrade;
  const std::string origin = request.origin;
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type &upgrade) {
    upgrade.set(beast::http::field::origin, origin);
  }));
  Step upgrade;
  ws.async_handshake("127.0.0.1", request.path, upgrade.Handler());
  if (!upgrade.Succeeded(io, kStepLimit)) return probe;

  probe.state = PortState::kNoAnswer;
  const std::string text = VersionRequest(request.origin, request.modules);
  ws.text(true);
  Step sent;
  ws.async_write(net::buffer(text), sent.Handler());
  if (!sent.Succeeded(io, kStepLimit)) return probe;

  // Texts that are not our answer (none are expected) are read past until the limit.
  const auto deadline = std::chrono::steady_clock::now() + request.answer_limit;
  beast::flat_buffer buffer;
  while (std::chrono::steady_clock::now() < deadline) {
    Step read;
    ws.async_read(buffer, read.Handler());
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!read.Succeeded(io, left)) {
      // A page the service refuses gets an empty text and a close.
      if (read.done) probe.state = PortState::kRefused;
      return probe;
    }
    const std::optional<VersionAnswer> answer =
        ParseVersionAnswer(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
    if (answer) {
      probe.state = PortState::kAnswered;
      probe.answer = *answer;
      break;
    }
  }
  if (probe.state == PortState::kAnswered) {
    Step close;
    ws.async_close(websocket::close_code::normal, close.Handler());
    RunUntil(
        io, [&close] { return close.done; }, kCloseLimit);
  }
  return probe;
}

}  // namespace lattix::status
