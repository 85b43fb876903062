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
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using local = net::local::stream_protocol;
using net::awaitable;
using net::use_awaitable;
using Reply = net::experimental::channel<void(boost::system::error_code, std::string)>;

namespace {

std::string EncodeFrame(std::uint32_t id, std::string_view text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size() + 4);
  std::string frame(8 + text.size(), '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>((id >> (8 * i)) & 0xff);
  std::memcpy(frame.data() + 8, text.data(), text.size());
  return frame;
}

std::uint32_t DecodeU32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The service's end of the hop: one socket shared by every session, one write in flight,
// replies routed back by connection id. Everything runs on the one network thread.
class Hop {
 public:
  explicit Hop(net::io_context &io) : socket_(io) {}

  void Connect(const std::string &path) { socket_.connect(local::endpoint(path)); }

  void Send(std::uint32_t id, std::string_view text, Reply *reply) {
    waiting_[id] = reply;
    queue_.push_back(EncodeFrame(id, text));
    if (!writing_) {
      writing_ = true;
      net::co_spawn(socket_.get_executor(), WriteLoop(), net::detached);
    }
  }

  void Forget(std::uint32_t id) { waiting_.erase(id); }

  awaitable<void> ReadLoop() {
    unsigned char header[8];
    std::string text;
    for (;;) {
      co_await net::async_read(socket_, net::buffer(header), use_awaitable);
      std::uint32_t n = DecodeU32(header);
      std::uint32_t id = DecodeU32(header + 4);
      text.resize(n - 4);
      co_await net::async_read(socket_, net::buffer(text), use_awaitable);
      auto it = waiting_.find(id);
      if (it != waiting_.end()) it->second->try_send(boost::system::error_code{}, text);
    }
  }

 private:
  awaitable<void> WriteLoop() {
    while (!queue_.empty()) {
      co_await net::async_write(socket_, net::buffer(queue_.front()), use_awaitable);
      queue_.pop_front();
    }
    writing_ = false;
  }

  local::socket socket_;
  std::deque<std::string> queue_;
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

int ServeHop(const std::string &path) {
  net::io_context io;
  std::remove(path.c_str());
  local::acceptor acceptor(io, local::endpoint(path));
  std::cout << "ready" << std::endl;
  local::socket socket = acceptor.accept();
  unsigned char header[4];
  std::string body;
  boost::system::error_code ec;
  for (;;) {
    net::read(socket, net::buffer(header), ec);
    if (ec) break;
    body.resize(DecodeU32(header));
    net::read(socket, net::buffer(body), ec);
    if (ec) break;
    std::array<net::const_buffer, 2> frame{net::buffer(header), net::buffer(body)};
    net::write(socket, frame, ec);
    if (ec) break;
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
