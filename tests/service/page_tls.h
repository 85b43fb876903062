// What the tests' page clients share: the library names, a TLS client context that trusts only
// the service's certificate for 127.0.0.1, the loopback address, and running an io_context
// until a condition holds.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace lattix::test {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// max_tls_version 0: the client's defaults; else every version up to it is offered. A cipher
// list, when given, is all the client offers below TLS 1.3.
ssl::context TrustingContext(const std::string &certificate_pem, int max_tls_version = 0,
                             const std::string &tls12_ciphers = "");

tcp::endpoint Loopback(std::uint16_t port);

// Runs io until done() or the limit; true when done.
bool RunUntil(net::io_context &io, const std::function<bool()> &done, std::chrono::milliseconds limit);

}  // namespace lattix::test
