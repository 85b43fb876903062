// bench_echo_server: the baselines the bridge is measured against.
//
//   bench_echo_server --port P --cert C --key K             TLS WebSocket echo, one network thread
//   bench_echo_server --port P --cert C --key K --hop S     the same, but every message travels to
//                                                           the hop process at the Unix socket S
//                                                           and back before it is echoed
//   bench_echo_server --hop-serve S                         the hop process: echoes frames back
//
// Frames on the hop: 4-byte little-endian N, then N bytes: a 4-byte connection id and the text,
// the same framing the bridge uses between its service and its module hosts.
//
// The hop is the best a simple relay does over one socket, so that a ratio against it means
// something: both ends keep many messages in flight, read in large chunks and handle every whole
// frame in a chunk, and send everything that queued up meanwhile in one write.
#include <boost/asio.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using local = net::local::stream_protocol;
using net::awaitable;
using net::use_awaitable;
using Reply = net::experimental::channel<void(boost::system::error_code, std::string)>;

namespace {

// One read takes up to this much; a single larger frame grows the buffer.
constexpr std::size_t kChunk = 64 * 1024;

void AppendFrame(std::string &out, std::uint32_t id, std::string_view text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size() + 4);
  char head[8];
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((id >> (8 * i)) & 0xff);
  out.append(head, sizeof head);
  out.append(text);
}

std::uint32_t DecodeU32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The service's end of the hop: one socket shared by every session, replies routed back by
// connection id. Frames queued while a write is out leave together in the next write; replies
// are read a chunk at a time. Everything runs on the one network thread.
class Hop {
 public:
  explicit Hop(net::io_context &io) : socket_(io), chunk_(kChunk) {}

  void Connect(const std::string &path) { socket_.connect(local::endpoint(path)); }

  void Send(std::uint32_t id, std::string_view text, Reply *reply) {
    waiting_[id] = reply;
    AppendFrame(queued_, id, text);
    if (!writing_) {
      writing_ = true;
      net::co_spawn(socket_.get_executor(), WriteLoop(), net::detached);
    }
  }

  void Forget(std::uint32_t id) { waiting_.erase(id); }

  awaitable<void> ReadLoop() {
    std::size_t filled = 0;
    for (;;) {
      // Full with one partial frame: it is larger than the buffer.
      if (filled == chunk_.size()) chunk_.resize(chunk_.size() * 2);
      filled += co_await socket_.async_read_some(
          net::buffer(chunk_.data() + filled, chunk_.size() - filled), use_awaitable);
      std::size_t at = 0;
      while (filled - at >= 4) {
        std::uint32_t n = DecodeU32(chunk_.data() + at);
        if (n < 4) throw std::runtime_error("hop: frame without a connection id");
        if (filled - at - 4 < n) break;
        auto it = waiting_.find(DecodeU32(chunk_.data() + at + 4));
        if (it != waiting_.end()) {
          it->second->try_send(boost::system::error_code{},
                               std::string(reinterpret_cast<const char *>(chunk_.data() + at + 8),
                                           n - 4));
        }
        at += 4 + n;
      }
      std::memmove(chunk_.data(), chunk_.data() + at, filled - at);
      filled -= at;
    }
  }

 private:
  awaitable<void> WriteLoop() {
    while (!queued_.empty()) {
      std::swap(queued_, sending_);
      queued_.clear();
      co_await net::async_write(socket_, net::buffer(sending_), use_awaitable);
    }
    writing_ = false;
  }

  local::socket socket_;
  std::vector<unsigned char> chunk_;
  std::string queued_;   // frames waiting for the write in flight to finish
  std::string sending_;  // the write in flight
  bool writing_ = false;
  std::unordered_map<std::uint32_t, Reply *> waiting_;
};

awaitable<void> Session(tcp::socket socket, net::ssl::context &tls, Hop *hop, std::uint32_t id) {
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(socket), tls);
  Reply reply(ws.get_executor(), 1);
  try {
    co_await ws.next_layer().async_handshake(net::ssl::stream_base::server, use_awaitable);
    co_await ws.async_accept(use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws.async_read(buffer, use_awaitable);
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (hop != nullptr) {
        hop->Send(id, text, &reply);
        text = co_await reply.async_receive(use_awaitable);
      }
      ws.text(true);
      co_await ws.async_write(net::buffer(text), use_awaitable);
    }
  } catch (const std::exception &) {
    // A closed or reset connection ends the session.
  }
  if (hop != nullptr) hop->Forget(id);
}

awaitable<void> Listen(tcp::acceptor &acceptor, net::ssl::context &tls, Hop *hop) {
  std::uint32_t next_id = 1;
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
    socket.set_option(tcp::no_delay(true));
    net::co_spawn(acceptor.get_executor(), Session(std::move(socket), tls, hop, next_id++),
                  net::detached);
  }
}

// The hop process: reads what has arrived, answers every whole frame in it, and sends the
// answers of one read in one write. The answer to a frame is the frame itself.
int ServeHop(const std::string &path) {
  net::io_context io;
  std::remove(path.c_str());
  local::acceptor acceptor(io, local::endpoint(path));
  std::cout << "ready" << std::endl;
  local::socket socket = acceptor.accept();
  std::vector<unsigned char> chunk(kChunk);
  std::size_t filled = 0;
  boost::system::error_code ec;
  for (;;) {
    if (filled == chunk.size()) chunk.resize(chunk.size() * 2);
    filled += socket.read_some(net::buffer(chunk.data() + filled, chunk.size() - filled), ec);
    if (ec) break;
    std::size_t whole = 0;
    while (filled - whole >= 4) {
      std::size_t size = 4 + static_cast<std::size_t>(DecodeU32(chunk.data() + whole));
      if (size < 8) return 1;  // a frame without a connection id
      if (filled - whole < size) break;
      whole += size;
    }
    if (whole > 0) {
      net::write(socket, net::buffer(chunk.data(), whole), ec);
      if (ec) break;
      std::memmove(chunk.data(), chunk.data() + whole, filled - whole);
      filled -= whole;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string port, cert, key, hop_path, hop_serve;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--port") port = value;
    else if (flag == "--cert") cert = value;
    else if (flag == "--key") key = value;
    else if (flag == "--hop") hop_path = value;
    else if (flag == "--hop-serve") hop_serve = value;
  }
  if (!hop_serve.empty()) return ServeHop(hop_serve);
  if (port.empty() || cert.empty() || key.empty()) {
    std::cerr << "usage: bench_echo_server --port P --cert CERT.pem --key KEY.pem [--hop SOCKET]\n"
                 "       bench_echo_server --hop-serve SOCKET\n";
    return 2;
  }

  net::io_context io(1);
  net::ssl::context tls(net::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  tls.use_certificate_chain_file(cert);
  tls.use_private_key_file(key, net::ssl::context::pem);

  std::unique_ptr<Hop> hop;
  if (!hop_path.empty()) {
    hop = std::make_unique<Hop>(io);
    hop->Connect(hop_path);
    net::co_spawn(io, hop->ReadLoop(), net::detached);
  }

  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(std::stoi(port))));
  net::co_spawn(io, Listen(acceptor, tls, hop.get()), net::detached);
  net::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](auto, auto) { io.stop(); });
  std::cout << "ready" << std::endl;
  io.run();
  return 0;
}
