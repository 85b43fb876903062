// The owner of a loopback TCP peer on Windows (the POSIX test drives sockets of its own form).
#include "platform/peer_owner.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace lattix::platform {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

TEST(PeerOwnerWindows, CurrentUserIsASid) {
  const UserId user = CurrentUserId();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(user.rfind("S-1-", 0), 0u) << user;
}

class PeerOwnerOverLoopback : public ::testing::TestWithParam<const char *> {};

TEST_P(PeerOwnerOverLoopback, OwnConnectionIsOwnUserAndAnUnconnectedSocketHasNone) {
  net::io_context io;
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  // Port 0 lets the system pick a free port, which the client then reads from local_endpoint.
  const tcp::endpoint where(net::ip::make_address(GetParam()), 0);
  acceptor.open(where.protocol(), ec);
  if (!ec) acceptor.bind(where, ec);
  // A machine without this address family, often IPv6, skips the case instead of failing it.
  if (ec) GTEST_SKIP() << GetParam() << " is not available here";
  acceptor.listen();
  tcp::socket client(io);
  // One thread can connect before it accepts, because the listening socket's backlog completes the
  // connection.
  client.connect(acceptor.local_endpoint());
  tcp::socket accepted = acceptor.accept();

  PeerOwnerLookup lookup;
  // A lookup without an owner becomes an empty text, which fails the comparison.
  EXPECT_EQ(lookup.OwnerOfPeer(static_cast<std::intptr_t>(accepted.native_handle())).value_or(""),
            CurrentUserId());

  tcp::socket unconnected(io);
  unconnected.open(where.protocol());
  EXPECT_FALSE(lookup.OwnerOfPeer(static_cast<std::intptr_t>(unconnected.native_handle())));
}

INSTANTIATE_TEST_SUITE_P(EachFamily, PeerOwnerOverLoopback, ::testing::Values("127.0.0.1", "::1"));

}  // namespace
}  // namespace lattix::platform
