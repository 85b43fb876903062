#include "localserver/endpoint.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <iostream>

#include "localserver/page_session.h"
#include "localserver/page_sessions.h"
#include "localserver/tls_context.h"
#include "platform/peer_owner.h"

namespace lattix {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Out of descriptors or memory, accepting again at once would fail at once, over and over: the
// loop waits this long instead, and serves again once something was freed.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

bool IsResourceShortage(const boost::system::error_code &ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

class Endpoint::Impl {
 public:
  Impl(net::any_io_executor executor, ModuleRouter &router, const identity::ServerIdentity &identity)
      : tls_(MakeTlsContext(identity)), sessions_(router), acceptor_(executor), backoff_(executor) {}

  // Binds the first port of the range that is free on 127.0.0.1.
  bool Listen(PortRange ports) {
    const auto loopback = net::ip::make_address_v4("127.0.0.1");
    for (int i = 0; i < ports.count; ++i) {
      const auto port = static_cast<std::uint16_t>(ports.first + i);
      boost::system::error_code ec;
      acceptor_.open(tcp::v4(), ec);
      if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
      if (!ec) acceptor_.bind(tcp::endpoint(loopback, port), ec);
      if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
      if (!ec) {
        port_ = acceptor_.local_endpoint(ec).port();
        std::cout << "Listening on 127.0.0.1:" << port_ << std::endl;
        return true;
      }
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    }
    std::cout << "No port of " << ports.first << " to " << ports.first + ports.count - 1
              << " can be opened on 127.0.0.1" << std::endl;
    return false;
  }

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (stopped_ || ec == net::error::operation_aborted) return;
      if (IsResourceShortage(ec)) {
        backoff_.expires_after(kAcceptBackoff);
        backoff_.async_wait([this](boost::system::error_code ec) {
          if (!ec && !stopped_) Accept();
        });
        return;
      }
      if (!ec && FromOwnUser(socket)) Serve(std::move(socket));
      Accept();
    });
  }

  // Pages of one user never reach another user's modules: a connection from another user's
  // program, or one whose owner cannot be found, is closed before TLS, and the page goes on to
  // the next port, where its own user's service listens.
  bool FromOwnUser(tcp::socket &socket) {
    const auto owner = owners_.OwnerOfPeer(socket.native_handle());
    if (owner && *owner == own_user_) return true;
    std::cout << "Connection of " << (owner ? "user " + *owner : "an unknown user") << " refused" << std::endl;
    boost::system::error_code ignored;
    socket.close(ignored);
    return false;
  }

  void Serve(tcp::socket socket) {
    try {
      // Pages wait on every small frame: with Nagle's algorithm the upgrade answer waits behind
      // the session tickets for the page's delayed acknowledgement (40 ms).
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<PageSession>(std::move(socket), tls_, sessions_)->Run();
    } catch (const std::bad_alloc &) {
      // No memory for this page: it is closed (the socket goes with the failed session).
    }
  }

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    backoff_.cancel();
    sessions_.CloseAll();
  }

  std::uint16_t port() const { return port_; }

 private:
  net::ssl::context tls_;
  PageSessions sessions_;
  tcp::acceptor acceptor_;
  net::steady_timer backoff_;
  platform::PeerOwnerLookup owners_;
  const platform::UserId own_user_ = platform::CurrentUserId();
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Endpoint::~Endpoint() = default;
std::uint16_t Endpoint::port() const { return impl_->port(); }
void Endpoint::Stop() { impl_->Stop(); }

std::unique_ptr<Endpoint> StartEndpoint(net::any_io_executor executor, ModuleRouter &router,
                                        const identity::ServerIdentity &identity, PortRange ports) {
  auto impl = std::make_unique<Endpoint::Impl>(executor, router, identity);
  if (!impl->Listen(ports)) return nullptr;
  Endpoint::Impl *accepting = impl.get();
  net::dispatch(executor, [accepting] { accepting->Accept(); });
  return std::make_unique<Endpoint>(std::move(impl));
}

}  // namespace lattix
