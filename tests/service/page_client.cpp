/*
 * Gives the tests blocking calls over asynchronous Beast operations. Each client has its own
 * io_context, which advances only while a call is inside RunUntil, so nothing is read between
 * calls. Opening a page connects, does the TLS handshake, upgrades, and leaves one read pending;
 * that read queues messages whenever a later call runs the context. There is no lock, so one
 * thread at a time may use a client. The raw exchanges build a context per call and share
 * ExchangeBytes.
 */
#include "page_client.h"

#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <functional>

#include "page_tls.h"

namespace lattix::test {

// The stream is built from io and tls, so both are declared before it and outlive it. The pending
// read holds a pointer to this object, which therefore stays in one place on the heap while its
// owner changes.
struct PageClient::Impl {
  net::io_context io;
  ssl::context tls;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  std::deque<std::string> received;
  bool closed = false;
  std::uint16_t port = 0;

  explicit Impl(const std::string &certificate_pem) : tls(TrustingContext(certificate_pem, 0)), ws(io, tls) {}

  void ReadNext() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        // Any read error ends the chain, whether a close frame, the end of the stream or a local
        // Close caused it.
        closed = true;
        return;
      }
      received.push_back(beast::buffers_to_string(buffer.data()));
      // Beast appends to the buffer; without this the next message would begin with the text of
      // this one.
      buffer.consume(buffer.size());
      ReadNext();
    });
  }
};

PageClient::PageClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PageClient::~PageClient() { Close(); }

// Stops at the first port that upgrades. When none does, *error lists each attempt, such as
// "34581: timed out; 34582: " and the next failure; after a success it is left untouched.
std::unique_ptr<PageClient> PageClient::Open(const Options &options, std::string *error) {
  std::string failures;
  for (int i = 0; i < options.port_count; ++i) {
    const auto port = static_cast<std::uint16_t>(options.port + i);
    std::string failure;
    if (auto page = OpenOn(options, port, &failure)) return page;
    failures += (failures.empty() ? "" : "; ") + std::to_string(port) + ": " + failure;
  }
  if (error != nullptr) *error = failures;
  return nullptr;
}

std::unique_ptr<PageClient> PageClient::OpenOn(const Options &options, std::uint16_t port, std::string *error) {
  auto impl = std::make_unique<Impl>(options.certificate_pem);
  impl->port = port;
  beast::error_code result = net::error::timed_out;
  bool done = false;
  auto finish = [&](beast::error_code ec) {
    result = ec;
    done = true;
  };
  auto &ws = impl->ws;
  beast::get_lowest_layer(ws).async_connect(Loopback(port), [&](beast::error_code ec) {
    if (ec) return finish(ec);
    ws.next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
      if (ec) return finish(ec);
      // Copied because the stream keeps the decorator, which must not refer to the caller's
      // options. An empty option sends no Origin header at all.
      const auto origin = options.origin;
      ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
        if (origin) request.set(beast::http::field::origin, *origin);
      }));
      ws.async_handshake("127.0.0.1", options.path, [&](beast::error_code ec) { finish(ec); });
    });
  });
  RunUntil(impl->io, [&] { return done; }, milliseconds(10000));
  // On a timeout the steps still pending are destroyed with impl, without their handlers being
  // called.
  if (!done || result) {
    if (error != nullptr) *error = done ? result.message() : "timed out";
    return nullptr;
  }
  // Zero lifts Beast's limit on message size, so a large reply does not end the connection.
  ws.read_message_max(0);
  impl->ReadNext();
  return std::unique_ptr<PageClient>(new PageClient(std::move(impl)));
}

bool PageClient::Send(std::string_view text) {
  if (impl_->closed) return false;
  bool done = false;
  beast::error_code result;
  impl_->ws.text(true);
  impl_->ws.async_write(net::buffer(text), [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  // Running the context also serves the pending read, so replies that arrive during a write are
  // queued for Receive.
  RunUntil(impl_->io, [&] { return done; }, milliseconds(30000));
  return done && !result;
}

std::optional<std::string> PageClient::Receive(milliseconds limit) {
  RunUntil(impl_->io, [this] { return !impl_->received.empty() || impl_->closed; }, limit);
  // The queue is looked at before the closed flag matters: messages that came before the close are
  // still handed out, one per call.
  if (impl_->received.empty()) return std::nullopt;
  std::string text = std::move(impl_->received.front());
  impl_->received.pop_front();
  return text;
}

bool PageClient::WaitClosed(milliseconds limit, std::vector<std::string> *received) {
  RunUntil(impl_->io, [this] { return impl_->closed; }, limit);
  if (received != nullptr) {
    // Takes in messages queued before this call as well. The queue is emptied afterwards even when
    // the caller passes no vector.
    received->assign(impl_->received.begin(), impl_->received.end());
  }
  impl_->received.clear();
  return impl_->closed;
}

bool PageClient::closed() const { return impl_->closed; }

std::uint16_t PageClient::port() const { return impl_->port; }

// Meaningful once the service's close frame has been read, since the reason is also empty before
// that.
bool PageClient::close_frame_was_empty() const {
  const websocket::close_reason &reason = impl_->ws.reason();
  return reason.code == websocket::close_code::none && reason.reason.empty();
}

// Cuts the TCP connection without a WebSocket close frame or a TLS shutdown, as a vanished page
// would. A second call does nothing, so the destructor may follow an explicit Close.
void PageClient::Close() {
  if (!impl_ || impl_->closed) return;
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(impl_->ws).close();
  impl_->closed = true;
  // The condition is never met; the call only lets the cancelled read's handler run while the
  // object it points to still exists.
  RunUntil(impl_->io, [] { return false; }, milliseconds(0));
}

namespace {

// Writes bytes to stream, then reads until the end of the stream or the limit.
template <typename Stream>
void ExchangeBytes(net::io_context &io, Stream &stream, std::string_view bytes, milliseconds limit,
                   RawExchange &exchange) {
  bool written = false;
  // A failed write counts as written too, so that what the service sent before hanging up is still
  // read.
  net::async_write(stream, net::buffer(bytes), [&](beast::error_code, std::size_t) { written = true; });
  RunUntil(io, [&] { return written; }, limit);
  std::array<char, 4096> chunk;
  bool ended = false;
  // A std::function can name itself inside its own body, which starts the next read from the
  // handler of the last.
  std::function<void()> read_more = [&] {
    stream.async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
      // Appended before the error is examined, so bytes delivered together with an error are kept.
      exchange.received.append(chunk.data(), n);
      if (ec) {
        ended = true;
        return;
      }
      read_more();
    });
  };
  read_more();
  // Stays false when the limit passes first. The limit counts separately for writing and for
  // reading, so an exchange can take twice as long.
  exchange.closed = RunUntil(io, [&] { return ended; }, limit);
}

}  // namespace

RawExchange RawTlsExchange(std::uint16_t port, std::string_view bytes, const std::string &certificate_pem,
                           int max_tls_version, milliseconds limit, const std::string &tls12_ciphers) {
  RawExchange exchange;
  net::io_context io;
  ssl::context tls = TrustingContext(certificate_pem, max_tls_version, tls12_ciphers);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  bool done = false;
  beast::error_code result;
  beast::get_lowest_layer(stream).async_connect(Loopback(port), [&](beast::error_code ec) {
    if (ec) {
      result = ec;
      done = true;
      return;
    }
    stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
      result = ec;
      done = true;
    });
  });
  RunUntil(io, [&] { return done; }, limit);
  exchange.handshake_ok = done && !result;
  if (!exchange.handshake_ok) {
    // A refused connection or failed handshake counts as closed, while a timeout leaves both flags
    // false.
    exchange.closed = done;
    return exchange;
  }
  ExchangeBytes(io, stream, bytes, limit, exchange);
  return exchange;
}

RawExchange RawTcpExchange(std::uint16_t port, std::string_view bytes, milliseconds limit) {
  RawExchange exchange;
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(Loopback(port), ec);
  // Without a connection the result keeps its defaults: nothing received and closed false.
  if (ec) return exchange;
  ExchangeBytes(io, socket, bytes, limit, exchange);
  return exchange;
}

// Connects without sending anything; the socket closes on return.
bool PortAnswers(std::uint16_t port) {
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(Loopback(port), ec);
  return !ec;
}

}  // namespace lattix::test
