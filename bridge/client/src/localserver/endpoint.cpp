#include "localserver/endpoint.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <iostream>
#include <thread>

#include "localserver/page_links.h"
#include "localserver/page_session.h"
#include "localserver/tls_context.h"

namespace lattix {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The network thread: runs every connection's work until the endpoint stops the loop.
void RunNetworkLoop(net::io_context &io) { io.run(); }

}  // namespace

class Endpoint::Impl {
 public:
  Impl(ModuleRouter &router, const ServerIdentity &identity)
      : tls_(MakeTlsContext(identity)), links_(router), network_(std::make_unique<Network>()) {}

  ~Impl() { Stop(); }

  // Binds the first port of the range that is free on 127.0.0.1.
  bool Listen(PortRange ports) {
    const auto loopback = net::ip::make_address_v4("127.0.0.1");
    for (int i = 0; i < ports.count; ++i) {
      const auto port = static_cast<std::uint16_t>(ports.first + i);
      boost::system::error_code ec;
      tcp::acceptor &acceptor = network_->acceptor;
      acceptor.open(tcp::v4(), ec);
      if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
      if (!ec) acceptor.bind(tcp::endpoint(loopback, port), ec);
      if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
      if (!ec) {
        port_ = acceptor.local_endpoint(ec).port();
        std::cout << "Listening on 127.0.0.1:" << port_ << std::endl;
        return true;
      }
      boost::system::error_code ignored;
      acceptor.close(ignored);
    }
    std::cout << "No port of " << ports.first << " to " << ports.first + ports.count - 1
              << " can be opened on 127.0.0.1" << std::endl;
    return false;
  }

  void StartNetworkThread() {
    Accept();
    network_thread_ = std::thread(RunNetworkLoop, std::ref(network_->io));
  }

  void Stop() {
    if (!network_) return;
    network_->work.reset();
    network_->io.stop();
    if (network_thread_.joinable()) network_thread_.join();
    // Every link sends its tab-close notice and stops its threads while its socket is still open.
    links_.CloseAll();
    // Then the listener and every connection go with the loop that owns them.
    network_.reset();
  }

  std::uint16_t port() const { return port_; }

 private:
  struct Network {
    net::io_context io{1};
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
  };

  void Accept() {
    network_->acceptor.async_accept(
        net::make_strand(network_->io), [this](boost::system::error_code ec, tcp::socket socket) {
          if (ec == net::error::operation_aborted) return;
          if (!ec) {
            // Pages wait on every small frame: with Nagle's algorithm the upgrade answer waits
            // behind the session tickets for the page's delayed acknowledgement (40 ms).
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<PageSession>(std::move(socket), tls_, links_)->Run();
          }
          Accept();
        });
  }

  net::ssl::context tls_;
  PageLinks links_;
  std::unique_ptr<Network> network_;
  std::thread network_thread_;
  std::uint16_t port_ = 0;
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Endpoint::~Endpoint() = default;
std::uint16_t Endpoint::port() const { return impl_->port(); }
void Endpoint::Stop() { impl_->Stop(); }

std::unique_ptr<Endpoint> StartEndpoint(ModuleRouter &router, const ServerIdentity &identity, PortRange ports) {
  auto impl = std::make_unique<Endpoint::Impl>(router, identity);
  if (!impl->Listen(ports)) return nullptr;
  impl->StartNetworkThread();
  return std::make_unique<Endpoint>(std::move(impl));
}

}  // namespace lattix
