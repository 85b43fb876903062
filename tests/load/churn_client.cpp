/*
 * Opens one connection to the service on loopback, takes it through TCP, TLS, WebSocket upgrade
 * and one request, and breaks it off at the stage the chosen kind names. Connection is a single
 * coroutine with one path for the kinds: a later stage runs only if no earlier check has returned.
 * Run drives it on an io_context of its own, blocking the caller, and turns an exception or an
 * expired limit into text. Only the port and the TLS context carry over between runs.
 */
#include "churn_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <exception>
#include <stdexcept>

#include "page_tls.h"
#include "service_fixture.h"

namespace lattix::test {

using net::awaitable;
using net::use_awaitable;
using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

// Close with RST instead of FIN.
void Reset(tcp::socket &socket) {
  beast::error_code ignored;
  // With linger on and a time of zero, close drops unsent data and sends RST at once, so the
  // option has to be set before the close.
  socket.set_option(net::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

awaitable<void> Connection(Churn kind, tcp::endpoint endpoint, ssl::context &tls) {
  auto executor = co_await net::this_coro::executor;
  Socket ws(executor, tls);
  // The raw TCP socket beneath both layers: closing it directly sends neither a WebSocket close
  // frame nor a TLS close_notify.
  tcp::socket &socket = beast::get_lowest_layer(ws).socket();
  co_await beast::get_lowest_layer(ws).async_connect(endpoint, use_awaitable);
  if (kind == Churn::kTcpReset) co_return Reset(socket);
  if (kind == Churn::kGarbageReset) {
    // The temporary string lives until the whole co_await expression ends, so the buffer stays
    // valid during the write.
    co_await net::async_write(socket, net::buffer(std::string(64, 'G')), use_awaitable);
    co_return Reset(socket);
  }
  co_await ws.next_layer().async_handshake(ssl::stream_base::client, use_awaitable);
  if (kind == Churn::kTlsReset) co_return Reset(socket);
  if (kind == Churn::kHalfRequestClose) {
    co_await net::async_write(
        ws.next_layer(), net::buffer(std::string("GET /talvora/mirelle/Call HTTP/1.1\r\nHost: ")),
        use_awaitable);
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    co_return;
  }
  // The decorator runs while the upgrade request is built, so it must be in place before
  // async_handshake.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type &request) {
    request.set(beast::http::field::origin, "https://shop.example");
  }));
  co_await ws.async_handshake("127.0.0.1", "/talvora/mirelle/Call", use_awaitable);
  if (kind == Churn::kUpgradeReset) co_return Reset(socket);
  Request request;
  request.fname = "reply";
  request.id = "churn";
  co_await ws.async_write(net::buffer(request.Text()), use_awaitable);
  if (kind == Churn::kRequestReset) co_return Reset(socket);
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, use_awaitable);
  // The token sits inside an envelope, hence a search: the id "churn" comes back as
  // {"token":"churn"}.
  if (beast::buffers_to_string(buffer.data()).find(R"({"token":"churn"})") == std::string::npos) {
    throw std::runtime_error("wrong reply: " + beast::buffers_to_string(buffer.data()));
  }
  if (kind == Churn::kTlsCloseNotify) {
    // Our close_notify goes out; the service ends the TCP connection without answering one.
    beast::error_code ignored;
    // The outcome lands in ignored instead of being thrown, so a missing answer does not count as
    // a failed run.
    co_await ws.next_layer().async_shutdown(net::redirect_error(use_awaitable, ignored));
    socket.close(ignored);
    co_return;
  }
  co_await ws.async_close(websocket::close_code::normal, use_awaitable);
}

}  // namespace

const char *ChurnName(Churn kind) {
  switch (kind) {
    case Churn::kTcpReset:
      return "TCP reset";
    case Churn::kGarbageReset:
      return "no TLS, reset";
    case Churn::kTlsReset:
      return "TLS, reset";
    case Churn::kHalfRequestClose:
      return "half a request, close";
    case Churn::kUpgradeReset:
      return "upgrade, reset";
    case Churn::kRequestReset:
      return "request, reset";
    case Churn::kTlsCloseNotify:
      return "reply, TLS close";
    case Churn::kCleanClose:
      return "reply, clean close";
    case Churn::kCount:
      break;
  }
  return "?";
}

ChurnClient::ChurnClient(std::uint16_t port, const std::string &certificate_pem)
    : port_(port), tls_(TrustingContext(certificate_pem)) {}

std::string ChurnClient::Run(Churn kind, std::chrono::milliseconds limit) {
  net::io_context io;
  bool finished = false;
  std::string failure;
  net::co_spawn(io,
                Connection(kind, Loopback(port_), tls_),
                [&](std::exception_ptr error) {
                  finished = true;
                  if (!error) return;
                  try {
                    std::rethrow_exception(error);
                  } catch (const std::exception &e) {
                    failure = e.what();
                  }
                });
  io.run_for(limit);
  // run_for returns early once the coroutine has ended, or at the limit with finished still false;
  // returning then destroys io, and with it the suspended coroutine and its socket.
  if (!finished) return std::string(ChurnName(kind)) + ": no end within the limit";
  return failure.empty() ? failure : std::string(ChurnName(kind)) + ": " + failure;
}

}  // namespace lattix::test
