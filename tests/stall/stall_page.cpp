/*
 * Drives one TLS WebSocket connection from the test's own thread, so the test decides when
 * anything is read. Operations are started asynchronously, and their handlers run only while a
 * method runs the io_context through RunUntil, up to a time limit. The flags in Impl carry the
 * connection's state between calls: a stuck write or a begun close rules out further sends, and
 * ended makes later closes do nothing. Once started, reading continues during whichever call runs
 * the context, a send included.
 */
#include "stall_page.h"

#include <poll.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <functional>

#include "page_tls.h"

namespace lattix::test {

namespace {

// Inclusive: a text of 4096 bytes is kept, one of 4097 only counted.
constexpr std::size_t kKeptTextSize = 4096;

// The outcome of one operation; shared with its handler, which may run after the caller has
// given up waiting.
struct Outcome {
  bool done = false;
  beast::error_code ec;
};

}  // namespace

struct StallPage::Impl {
  // Declared before the stream, which uses both the context and the TLS settings, so it is built
  // after them and destroyed first.
  net::io_context io;
  ssl::context tls;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  bool reading = false;
  bool ended = false;
  bool write_stuck = false;
  bool closing = false;
  std::vector<std::string> texts;
  std::size_t messages = 0;
  std::size_t bytes = 0;
  bool empty_text = false;
  bool close_frame = false;

  explicit Impl(const std::string &certificate_pem) : tls(TrustingContext(certificate_pem)), ws(io, tls) {}

  // Keeps a single read outstanding, as Beast requires, by starting the next one from the handler.
  // An error ends the chain and sets ended; only a proper WebSocket close also sets close_frame.
  void ReadNext() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        if (ec == websocket::error::closed) close_frame = true;
        ended = true;
        return;
      }
      ++messages;
      bytes += buffer.size();
      if (buffer.size() == 0) empty_text = true;
      if (buffer.size() <= kKeptTextSize) texts.push_back(beast::buffers_to_string(buffer.data()));
      // Without this the next message would be appended to this one, and its size and text would
      // be wrong.
      buffer.consume(buffer.size());
      ReadNext();
    });
  }

  void CloseSocket() {
    // Errors do not matter here: the other side may already have taken the connection down.
    beast::error_code ignored;
    tcp::socket &socket = beast::get_lowest_layer(ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ended = true;
    // Pending handlers see the abort now, not in a later run.
    RunUntil(io, [] { return false; }, milliseconds(0));
  }
};

StallPage::StallPage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StallPage::~StallPage() {
  if (impl_ && !impl_->ended) impl_->CloseSocket();
}

std::unique_ptr<StallPage> StallPage::Open(const Options &options, std::string *error) {
  auto impl = std::make_unique<Impl>(options.certificate_pem);
  auto outcome = std::make_shared<Outcome>();
  auto &ws = impl->ws;
  auto finish = [outcome](beast::error_code ec) {
    outcome->ec = ec;
    outcome->done = true;
  };
  // Connect, TLS handshake and upgrade run in turn, and the first error skips the rest. The
  // references to options and ws stay good because the handlers run inside this call.
  beast::get_lowest_layer(ws).async_connect(Loopback(options.port), [&ws, &options, finish](beast::error_code ec) {
    if (ec) return finish(ec);
    ws.next_layer().async_handshake(ssl::stream_base::client, [&ws, &options, finish](beast::error_code ec) {
      if (ec) return finish(ec);
      ws.set_option(websocket::stream_base::decorator([origin = options.origin](websocket::request_type &request) {
        request.set(beast::http::field::origin, origin);
      }));
      ws.async_handshake("127.0.0.1", options.path, finish);
    });
  });
  RunUntil(impl->io, [&] { return outcome->done; }, milliseconds(10000));
  // A time-out leaves ec without an error, so done has to be checked as well.
  if (!outcome->done || outcome->ec) {
    if (error != nullptr) *error = outcome->done ? outcome->ec.message() : "timed out";
    return nullptr;
  }
  // 0 lifts Beast's limit on incoming message size, so a large message does not end the
  // connection.
  ws.read_message_max(0);
  // A message goes out as one frame however long it is.
  ws.auto_fragment(false);
  return std::unique_ptr<StallPage>(new StallPage(std::move(impl)));
}

// After kTimedOut the caller must keep the text alive until the page is closed, since the pending
// write still refers to it. Later sends fail at once, because Beast allows only one write at a
// time.
StallPage::Sent StallPage::Send(std::string_view text, milliseconds limit) {
  if (impl_->ended || impl_->write_stuck || impl_->closing) return Sent::kFailed;
  auto outcome = std::make_shared<Outcome>();
  impl_->ws.text(true);
  impl_->ws.async_write(net::buffer(text.data(), text.size()), [outcome](beast::error_code ec, std::size_t) {
    outcome->ec = ec;
    outcome->done = true;
  });
  if (!RunUntil(impl_->io, [&] { return outcome->done; }, limit)) {
    // The write still holds the text; only an abort may end it now.
    impl_->write_stuck = true;
    return Sent::kTimedOut;
  }
  return outcome->ec ? Sent::kFailed : Sent::kSent;
}

void StallPage::StartReading() {
  if (impl_->reading || impl_->ended) return;
  impl_->reading = true;
  impl_->ReadNext();
}

void StallPage::Pump(milliseconds duration) {
  RunUntil(impl_->io, [] { return false; }, duration);
}

bool StallPage::WaitEnded(milliseconds limit) {
  // The end is noticed by a read, so without one this would wait out the limit.
  StartReading();
  return RunUntil(impl_->io, [this] { return impl_->ended; }, limit);
}

bool StallPage::HungUp() const {
  if (impl_->ended) return true;
  // Asks the kernel with no waiting and takes no data, so a hang-up shows even behind unread
  // messages. POLLHUP and POLLERR are reported without being requested.
  pollfd watch{beast::get_lowest_layer(impl_->ws).socket().native_handle(), POLLRDHUP, 0};
  return ::poll(&watch, 1, 0) == 1 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void StallPage::CloseGracefully(milliseconds limit) {
  if (impl_->ended) return;
  // A close frame could not get past a write that is stuck, so in that case the socket is closed
  // directly.
  if (!impl_->write_stuck) {
    impl_->closing = true;
    auto outcome = std::make_shared<Outcome>();
    impl_->ws.async_close(websocket::close_code::normal, [outcome](beast::error_code ec) {
      outcome->ec = ec;
      outcome->done = true;
    });
    // A read in progress may see the end before the close completes, so either one stops the wait.
    RunUntil(impl_->io, [&] { return outcome->done || impl_->ended; }, limit);
  }
  impl_->CloseSocket();
}

void StallPage::Abort() {
  if (!impl_->ended) impl_->CloseSocket();
}

bool StallPage::ended() const { return impl_->ended; }
const std::vector<std::string> &StallPage::texts() const { return impl_->texts; }
std::size_t StallPage::messages() const { return impl_->messages; }
std::size_t StallPage::bytes() const { return impl_->bytes; }
bool StallPage::empty_text_seen() const { return impl_->empty_text; }
bool StallPage::close_frame_seen() const { return impl_->close_frame; }

}  // namespace lattix::test
