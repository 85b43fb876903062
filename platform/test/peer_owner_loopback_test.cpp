// The peer-owner lookup on a loopback connection made with Asio, so the same cases run on every
// system (peer_owner_test.cpp covers POSIX's two sources and another user).
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

#include "platform/peer_owner.h"

namespace lattix::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct LoopbackPair {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  tcp::socket client{io};
  tcp::socket accepted{io};

  LoopbackPair() {
    client.connect(acceptor.local_endpoint());
    accepted = acceptor.accept();
  }
  std::intptr_t AcceptedHandle() { return static_cast<std::intptr_t>(accepted.native_handle()); }
};

TEST(PeerOwnerLoopback, OwnConnectionIsOwnUser) {
  LoopbackPair pair;
  PeerOwnerLookup lookup;
  const std::optional<UserId> owner = lookup.OwnerOfPeer(pair.AcceptedHandle());
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(*owner, CurrentUserId());
  EXPECT_FALSE(CurrentUserId().empty());
}

TEST(PeerOwnerLoopback, NoOwnerForASocketThatIsNoConnection) {
  asio::io_context io;
  tcp::socket unconnected(io, tcp::v4());
  PeerOwnerLookup lookup;
  EXPECT_FALSE(lookup.OwnerOfPeer(static_cast<std::intptr_t>(unconnected.native_handle())).has_value());
}

}  // namespace
}  // namespace lattix::platform
